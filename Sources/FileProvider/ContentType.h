#pragma once
// The stand-in for the platform's uniform type identifiers, as far as the drive uses them: a type
// is its identifier text, and types conform to their parents ("public.plain-text" is a kind of
// "public.text", which is "public.data", which is "public.item"). Only a small built-in table of
// types is known; a file-name extension outside it has no type, and callers fall back to data.

#include <optional>
#include <string>
#include <string_view>

namespace tidora::FileProvider {

class ContentType {
public:
    static ContentType item();
    static ContentType data();
    static ContentType folder();
    static ContentType directory();
    static ContentType package();
    static ContentType symbolicLink();
    static ContentType aliasFile();
    static ContentType text();
    static ContentType plainText();

    // The type of a file-name extension ("txt", any letter case) that conforms to `supertype`;
    // nothing when the table has no such type.
    static std::optional<ContentType> fromFilenameExtension(std::string_view extension,
                                                            const ContentType& supertype);
    // The type of a file of that name: its extension's type among data, else data.
    static ContentType ofFile(std::string_view filename);

    const std::string& identifier() const { return m_identifier; }

    // This type is `other` or descends from it.
    bool conforms(const ContentType& other) const;

    friend bool operator==(const ContentType&, const ContentType&) = default;

private:
    explicit ContentType(std::string identifier) : m_identifier(std::move(identifier)) {}
    std::string m_identifier;
};

}  // namespace tidora::FileProvider
