#pragma once
// A copy of the product's bundle in a folder of the test's: programs placed in
// Tidora.app/Contents/MacOS and plug-ins in Tidora.app/Contents/PlugIns/<name>.appex (with their
// Info.plist), where the product's own checks expect them.

#include <filesystem>
#include <fstream>
#include <string>

namespace tidora::testing {

class TestBundle {
public:
    explicit TestBundle(const std::filesystem::path& folder) : m_root(folder / "Tidora.app") {
        std::filesystem::create_directories(m_root / "Contents/MacOS");
    }

    const std::filesystem::path& root() const { return m_root; }

    // Places `from` as Contents/MacOS/<name>; returns its path there.
    std::filesystem::path program(const std::string& name,
                                  const std::filesystem::path& from) const {
        const auto to = m_root / "Contents/MacOS" / name;
        place(from, to);
        return to;
    }

    // Places `from` as the program of the plug-in <name>.appex, whose Info.plist names
    // `principalClass`; returns the program's path there.
    std::filesystem::path plugIn(const std::string& name, const std::filesystem::path& from,
                                 const std::string& principalClass) const {
        const auto appex = m_root / "Contents/PlugIns" / (name + ".appex");
        std::filesystem::create_directories(appex / "Contents/MacOS");
        std::ofstream(appex / "Contents/Info.plist")
            << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
            << "<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key><string>"
            << principalClass << "</string></dict></dict></plist>\n";
        const auto to = appex / "Contents/MacOS" / name;
        place(from, to);
        return to;
    }

private:
    // A hard link where the file system allows one (programs are large), else a copy.
    static void place(const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code error;
        std::filesystem::create_hard_link(from, to, error);
        if (error) std::filesystem::copy_file(from, to);
    }

    std::filesystem::path m_root;
};

}  // namespace tidora::testing
