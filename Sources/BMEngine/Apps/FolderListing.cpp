/*
 * Reads a folder's entry names for the application finders and drops any name that is not valid
 * UTF-8. It also cuts the extension off a bundle's name and sorts text by the byte order of its
 * composed form.
 */
#include "BMEngine/Apps/FolderListing.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"
#include "BMPlatform/Directory.h"

namespace tidora::FolderListing {

std::optional<std::vector<std::string>> names(const std::string& folder) {
    std::vector<std::string> out;
    // A listing that fails part-way keeps what was read before it failed.
    if (const int error = Directory::listNames(folder, out); error != 0 && out.empty())
        return std::nullopt;
    std::erase_if(out, [](const std::string& name) { return !Unicode::isValidUTF8(name); });
    // An empty folder, or one whose every name was dropped, gives an empty list rather than
    // nothing.
    return out;
}

std::string fileNameWithoutExtension(std::string_view path) {
    std::string_view name = PathText::lastComponent(path);
    const auto dot = name.rfind('.');
    // The dot > 0 test keeps a name such as ".config" whole; "a.b.app" gives "a.b".
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// UTF-8 byte order is code point order, so the composed forms compare as bytes.
std::string plainKey(std::string_view text) {
    // ASCII text is already composed, so normalising it is skipped.
    return Unicode::isASCII(text) ? std::string(text) : Unicode::nfc(text);
}

void sortPlain(std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (auto& text : texts) {
        std::string key = plainKey(text);
        keyed.emplace_back(std::move(key), std::move(text));
    }
    // Keys are built once per text. The stable sort keeps listing order for texts whose keys are
    // equal, such as composed and decomposed spellings of one name.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = std::move(keyed[i].second);
}

}  // namespace tidora::FolderListing
