// The mount the File Provider benchmark times: a host over the scripted extension and a drive in
// memory holding a folder "big" of N small files and a file "large.bin" copied from a local file,
// mounted at the given folder until SIGTERM or SIGINT. Prints "ready" once mounted.
//
//   FileProviderBenchHost <mount-folder> <state-folder> <entries> <large-source-file>

#include <signal.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "FileProvider/Host/DomainHost.h"
#include "FileProvider/Host/FuseMount.h"
#include "FileProviderTests/Support/MemoryBacking.h"
#include "FileProviderTests/Support/ScriptedExtension.h"

using namespace tidora;
using namespace tidora::FileProvider;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: FileProviderBenchHost <mount-folder> <state-folder> <entries> "
                     "<large-source-file>\n";
        return 64;
    }
    sigset_t ending;
    ::sigemptyset(&ending);
    ::sigaddset(&ending, SIGTERM);
    ::sigaddset(&ending, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    testing::MemoryBacking backing;
    const testing::BackingItem big = backing.putFolder(std::nullopt, "big");
    const long entries = std::stol(argv[3]);
    for (long i = 0; i < entries; ++i)
        backing.putFile(big.id, "file-" + std::to_string(i) + ".txt", "x");
    {
        std::ifstream in(argv[4], std::ios::binary);
        backing.putFile(std::nullopt, "large.bin",
                        std::string(std::istreambuf_iterator<char>(in), {}));
    }
    testing::ScriptedExtension extension(backing);
    // Listings come in the drive's own page size.
    extension.setPageSize(500);
    extension.setTemporaryDirectory(std::filesystem::path(argv[2]) / "tmp");

    DomainHost host(DomainHost::Setup{.domain = Domain{"bench", "Bench"},
                                      .stateFolder = argv[2],
                                      .extension = &extension,
                                      .clock = &TimerClock::system(),
                                      .logSink = {}});
    host.start();
    FuseMount mount(host, argv[1], "Bench");
    std::cout << "ready" << std::endl;
    int received = 0;
    ::sigwait(&ending, &received);
    mount.unmount();
    mount.wait();
    host.stop();
    return 0;
}
