#pragma once
// Pattern keys: the text under which the learner groups decisions about paths that are the same
// kind of thing (another UUID, generated suffix, hash, date or number in a name, another letter
// case). Keys are stored with every decision, shown to users and passed back by them to forget a
// pattern, so their form must stay exactly as it is.

#include <string>
#include <string_view>

namespace tidora::PatternKey {

// The four replacements of a component, in the order they are applied. They are ICU regular
// expressions compiled with no options; the scanners in PatternKey.cpp implement exactly these
// (ICU's meaning of "." and "$" included), so nothing is compiled at run time. In a template "$1"
// is the first capture group's text.
struct Replacement {
    std::string_view pattern;
    std::string_view replacementTemplate;
};
inline constexpr Replacement uuid{"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}",
                                  "<uuid>"};
inline constexpr Replacement derivedData{"^(.+)-[a-z]{20,}$", "$1-<id>"};
inline constexpr Replacement hexRun{"[0-9a-f]{12,}", "<hash>"};
inline constexpr Replacement digits{"[0-9]+", "#"};

// The key of `path`; `home` is the home folder (absolute, no trailing "/"). The home folder and
// everything under it, in any letter case and Unicode composition, is written from "~"; every
// component is normalised, empty ones (leading, doubled or trailing "/") included. An empty `home`
// stands for no home folder. No side effects; safe from any thread.
std::string make(std::string_view path, std::string_view home);

// One component: NFC, full lower-casing (locale-independent), then the four replacements above.
// Text that is not valid UTF-8 is neither composed nor lowercased; the replacements still apply.
std::string normalize(std::string_view component);

}  // namespace tidora::PatternKey
