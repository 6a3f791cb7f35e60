#include "BMEngine/Apps/FolderListing.h"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "BMCoding/Unicode.h"

namespace tidora::FolderListing {

std::optional<std::vector<std::string>> names(const std::string& folder) {
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr) return std::nullopt;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, [](DIR* d) { return ::closedir(d); });
    std::vector<std::string> out;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!Unicode::isValidUTF8(name)) continue;
        out.emplace_back(name);
    }
    return out;
}

std::string fileNameWithoutExtension(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// UTF-8 byte order is code point order, so the composed forms compare as bytes.
std::string plainKey(std::string_view text) { return Unicode::isASCII(text) ? std::string(text) : Unicode::nfc(text); }

void sortPlain(std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (auto& text : texts) {
        std::string key = plainKey(text);
        keyed.emplace_back(std::move(key), std::move(text));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = std::move(keyed[i].second);
}

}  // namespace tidora::FolderListing
