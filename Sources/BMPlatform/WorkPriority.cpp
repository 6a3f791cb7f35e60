#include "BMPlatform/WorkPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace tidora::WorkPriority {

int currentNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    return errno == 0 ? nice : 0;
}

void lowerToUtility() {
    if (currentNice() >= utilityNice) return;
    // On Linux the nice value belongs to the thread named by its id, and threads started later
    // inherit it.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), utilityNice);
}

}  // namespace tidora::WorkPriority
