#pragma once
// A temporary folder for one test, removed with everything in it when the test ends, and the bytes
// of a file the test reads back.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tidora::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tidora-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        // Resolved, so that expected canonical paths compare equal.
        m_path = std::filesystem::canonical(pattern);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }

    // Creates the folder and its parents; returns its path.
    std::filesystem::path mkdir(const std::string& relative) const {
        const auto p = m_path / relative;
        std::filesystem::create_directories(p);
        return p;
    }
    // Writes a file (parents created) holding `bytes` characters.
    std::filesystem::path file(const std::string& relative, std::size_t bytes = 0) const {
        const auto p = m_path / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << std::string(bytes, 'x');
        return p;
    }
    std::filesystem::path link(const std::string& relative,
                               const std::filesystem::path& target) const {
        const auto p = m_path / relative;
        std::filesystem::create_directories(p.parent_path());
        std::filesystem::create_symlink(target, p);
        return p;
    }

private:
    std::filesystem::path m_path;
};

// Every byte of a file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tidora::testing
