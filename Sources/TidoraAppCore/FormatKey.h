#pragma once
// User-visible texts are format keys: "%@" stands for a text and "%lld" for an integer, filled in
// the order given. The keys are filled in one pass, so a value that itself holds "%@" is shown as
// written and never filled again.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tidora::app {

// `key` with each placeholder replaced by the next value; placeholders beyond the values stay.
inline std::string fillKey(std::string_view key, std::initializer_list<std::string_view> values) {
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < key.size();) {
        std::size_t length = 0;
        if (key.compare(i, 2, "%@") == 0)
            length = 2;
        else if (key.compare(i, 4, "%lld") == 0)
            length = 4;
        if (length != 0 && next != values.end()) {
            out += *next++;
            i += length;
        } else {
            out += key[i++];
        }
    }
    return out;
}

}  // namespace tidora::app
