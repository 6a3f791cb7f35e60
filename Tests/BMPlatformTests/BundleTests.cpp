/*
 * Checks the bundle helpers on macOS-style layouts: finding the application that an executable
 * path belongs to, building a plug-in's program path, and reading strings from a bundle's
 * Info.plist along a path of nested dictionary keys. Everything works on paths, and the plist is
 * written by hand.
 */
#include "BMPlatform/Bundle.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/TempDir.h"

namespace tidora {
namespace {

TEST(Bundle, ProgramsOfTheApplicationAndOfItsPlugInsBelongToIt) {
    const struct {
        const char* executable;
        std::optional<std::string> bundle;
    } cases[] = {
        {"/Applications/Tidora.app/Contents/MacOS/Tidora", "/Applications/Tidora.app"},
        {"/Applications/Tidora.app/Contents/PlugIns/tdDrive.appex/Contents/MacOS/tdDrive",
         "/Applications/Tidora.app"},
        // The plug-in's program must be named after the plug-in, and the plug-in lie in PlugIns.
        {"/Applications/Tidora.app/Contents/PlugIns/tdDrive.appex/Contents/MacOS/other",
         std::nullopt},
        {"/Applications/Tidora.app/Contents/Other/tdDrive.appex/Contents/MacOS/tdDrive",
         std::nullopt},
        {"/opt/tool/Contents/MacOS/tool", std::nullopt},
        {"/usr/bin/tidora", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        // The result is a filesystem path, turned into a string here so it can be compared with
        // the expected value, or nullopt when the executable belongs to no application.
        const auto found = Bundle::applicationBundle(c.executable);
        EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, c.bundle);
    }
    // The program path is the plug-in folder, then Contents/MacOS, then the plug-in's name without
    // ".appex".
    EXPECT_EQ(Bundle::plugInProgram("/A.app/Contents/PlugIns/tdDrive.appex"),
              "/A.app/Contents/PlugIns/tdDrive.appex/Contents/MacOS/tdDrive");
}

TEST(Bundle, InfoStringsAreReadAlongAKeyPath) {
    testing::TempDir dir;
    const auto bundle = dir.mkdir("X.appex");
    std::filesystem::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents/Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>CFBundleIdentifier</key><string>com.example.x</string>"
        << "<key>NSExtension</key><dict><key>NSExtensionPrincipalClass</key><string>Principal</"
           "string>"
        << "<key>Empty</key><string></string></dict></dict></plist>";
    EXPECT_EQ(Bundle::infoString(bundle, {"CFBundleIdentifier"}), "com.example.x");
    EXPECT_EQ(Bundle::infoString(bundle, {"NSExtension", "NSExtensionPrincipalClass"}),
              "Principal");
    // A key whose string is empty counts as absent.
    EXPECT_FALSE(Bundle::infoString(bundle, {"NSExtension", "Empty"}));
    // A key path that goes below a string value finds nothing.
    EXPECT_FALSE(Bundle::infoString(bundle, {"CFBundleIdentifier", "deeper"}));
    // A bundle that does not exist gives nullopt rather than an error.
    EXPECT_FALSE(Bundle::infoString(dir.path() / "missing", {"CFBundleIdentifier"}));
}

}  // namespace
}  // namespace tidora
