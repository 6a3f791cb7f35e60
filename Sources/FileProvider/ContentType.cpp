/*
 * Content types are identifier strings linked by a fixed tree of parents. conforms walks a type's
 * chain of parents upward. Known file-name extensions map through a second table to types, which
 * are kept only when they fall under a required supertype, and ofFile uses data as both that
 * supertype and the fallback.
 */
#include "FileProvider/ContentType.h"

#include <array>
#include <utility>

#include "BMCoding/PathText.h"
#include "BMCoding/Unicode.h"

namespace tidora::FileProvider {

namespace {

// Each known type and the type it directly conforms to ("" for the top).
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> parents{{
    {"public.item", ""},
    {"public.data", "public.item"},
    {"public.directory", "public.item"},
    {"public.folder", "public.directory"},
    {"com.apple.package", "public.directory"},
    {"public.symlink", "public.item"},
    {"com.apple.alias-file", "public.data"},
    {"public.content", "public.data"},
    {"public.text", "public.content"},
    {"public.plain-text", "public.text"},
    {"public.html", "public.text"},
    {"public.json", "public.text"},
    {"public.image", "public.content"},
    {"public.jpeg", "public.image"},
    {"public.png", "public.image"},
    {"com.adobe.pdf", "public.content"},
    {"public.archive", "public.data"},
    {"public.zip-archive", "public.archive"},
    {"org.gnu.gnu-zip-archive", "public.archive"},
    {"public.movie", "public.content"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> extensions{{
    {"txt", "public.plain-text"},
    {"text", "public.plain-text"},
    {"html", "public.html"},
    {"htm", "public.html"},
    {"json", "public.json"},
    {"jpg", "public.jpeg"},
    {"jpeg", "public.jpeg"},
    {"png", "public.png"},
    {"pdf", "com.adobe.pdf"},
    {"zip", "public.zip-archive"},
    {"gz", "org.gnu.gnu-zip-archive"},
    {"mov", "public.movie"},
}};

// A linear search of the parent table. An identifier missing from it gets "", which ends the walk
// in conforms, so an unknown identifier conforms only to itself.
std::string_view parentOf(std::string_view identifier) {
    for (const auto& [type, parent] : parents) {
        if (type == identifier) return parent;
    }
    return "";
}

}  // namespace

ContentType ContentType::item() { return ContentType("public.item"); }
ContentType ContentType::data() { return ContentType("public.data"); }
ContentType ContentType::folder() { return ContentType("public.folder"); }
ContentType ContentType::directory() { return ContentType("public.directory"); }
ContentType ContentType::package() { return ContentType("com.apple.package"); }
ContentType ContentType::symbolicLink() { return ContentType("public.symlink"); }
ContentType ContentType::aliasFile() { return ContentType("com.apple.alias-file"); }
ContentType ContentType::text() { return ContentType("public.text"); }
ContentType ContentType::plainText() { return ContentType("public.plain-text"); }

std::optional<ContentType> ContentType::fromFilenameExtension(std::string_view extension,
                                                              const ContentType& supertype) {
    const std::string folded = Unicode::lowercased(extension);
    for (const auto& [name, identifier] : extensions) {
        // Names are compared after lowercasing, so "JPG" and "jpg" both reach public.jpeg. The
        // first entry with that name decides, and the search does not go on.
        if (name != folded) continue;
        ContentType type{std::string(identifier)};
        // A known extension outside the supertype gives nothing, not a fallback: "jpg" with text
        // as the supertype walks jpeg, image, content, data and item, and never meets public.text.
        if (type.conforms(supertype)) return type;
        return std::nullopt;
    }
    return std::nullopt;
}

ContentType ContentType::ofFile(std::string_view filename) {
    // Every extension in the table descends from public.data, so data comes back only for an
    // extension the table lacks, as in "notes.xyz".
    return fromFilenameExtension(PathText::extension(filename), data()).value_or(data());
}

bool ContentType::conforms(const ContentType& other) const {
    // For "public.plain-text" against data, the walk visits plain-text, text, content and data,
    // then stops with true. Against folder it runs past public.item to "" and returns false.
    for (std::string_view at = m_identifier; !at.empty(); at = parentOf(at)) {
        if (at == other.m_identifier) return true;
    }
    return false;
}

}  // namespace tidora::FileProvider
