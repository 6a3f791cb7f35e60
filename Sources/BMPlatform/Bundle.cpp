/*
 * Reads bundle layouts and Info.plist values. infoString loads Contents/Info.plist into memory,
 * parses it with libplist and walks a key path through nested dictionaries down to a string.
 * applicationBundle, plugInsFolder and plugInProgram work on path text alone and never touch the
 * disk.
 */
#include "BMPlatform/Bundle.h"

#include <cstdlib>
#include <fstream>
#include <memory>

#include <plist/plist.h>

namespace tidora::Bundle {

namespace {

// An Info.plist is a few kilobytes; anything far larger is not one.
constexpr std::streamsize maxPlistBytes = 8 * 1024 * 1024;

}  // namespace

std::optional<std::string> infoString(const std::filesystem::path& bundle,
                                      std::initializer_list<std::string_view> keyPath) {
    std::ifstream file(bundle / "Contents/Info.plist", std::ios::binary);
    if (!file) return std::nullopt;
    std::string data;
    // One byte more than the limit is read, so an oversized file shows a length of maxPlistBytes +
    // 1 and is refused instead of being parsed truncated.
    data.resize(static_cast<std::size_t>(maxPlistBytes) + 1);
    file.read(data.data(), maxPlistBytes + 1);
    const std::streamsize length = file.gcount();
    // An empty or unreadable file gives a length of zero and is refused here.
    if (length <= 0 || length > maxPlistBytes) return std::nullopt;
    data.resize(static_cast<std::size_t>(length));

    plist_t root = nullptr;
    // libplist tells the XML and binary forms apart itself, and a failed parse leaves root null.
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (root == nullptr) return std::nullopt;
    // Nodes found by plist_dict_get_item belong to root, so freeing root on any return releases
    // the whole tree.
    const std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);
    plist_t node = root;
    // Every key must be looked up inside a dictionary. With an empty key path, the root itself
    // must be the string.
    for (const std::string_view key : keyPath) {
        if (plist_get_node_type(node) != PLIST_DICT) return std::nullopt;
        node = plist_dict_get_item(node, std::string(key).c_str());
        if (node == nullptr) return std::nullopt;
    }
    if (plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    // The value is a fresh allocation, which is copied into text and released with free.
    plist_get_string_val(node, &value);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    std::free(value);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::filesystem::path> applicationBundle(const std::filesystem::path& executable) {
    const auto macOS = executable.parent_path();
    const auto contents = macOS.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    const auto bundle = contents.parent_path();
    // Example: /Apps/X.app/Contents/MacOS/X yields /Apps/X.app.
    if (bundle.extension() == ".app") return bundle;
    // A plug-in's program: <app>/Contents/PlugIns/<name>.appex/Contents/MacOS/<name>.
    const auto plugIns = bundle.parent_path();
    const auto outerContents = plugIns.parent_path();
    const auto application = outerContents.parent_path();
    // Example: /Apps/X.app/Contents/PlugIns/Share.appex/Contents/MacOS/Share yields /Apps/X.app.
    // The program name must equal the plug-in's stem, so another program inside the plug-in does
    // not count.
    if (bundle.extension() == ".appex" && bundle.stem() == executable.filename() &&
        plugIns.filename() == "PlugIns" && outerContents.filename() == "Contents" &&
        application.extension() == ".app") {
        return application;
    }
    return std::nullopt;
}

std::filesystem::path plugInsFolder(const std::filesystem::path& application) {
    return application / "Contents/PlugIns";
}

std::filesystem::path plugInProgram(const std::filesystem::path& plugIn) {
    // For Share.appex the stem is Share, giving Share.appex/Contents/MacOS/Share.
    return plugIn / "Contents/MacOS" / plugIn.stem();
}

}  // namespace tidora::Bundle
