#pragma once
// A second temporary folder on another file system (the shared-memory tmpfs), when there is one:
// where moves across file systems are tried. Removed with everything in it at the end.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tidora::testing {

class OtherDevice {
public:
    OtherDevice() {
        std::string pattern = "/dev/shm/tidora-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~OtherDevice() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    OtherDevice(const OtherDevice&) = delete;
    OtherDevice& operator=(const OtherDevice&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The folder exists and lies on another file system than `other`.
    bool differsFrom(const std::filesystem::path& other) const {
        struct stat mine {};
        struct stat theirs {};
        return !m_path.empty() && ::stat(m_path.c_str(), &mine) == 0 &&
               ::stat(other.c_str(), &theirs) == 0 && mine.st_dev != theirs.st_dev;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace tidora::testing
