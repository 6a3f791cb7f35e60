/*
 * Parses a whole signed decimal integer. It handles the plus sign that std::from_chars lacks, then
 * requires from_chars to consume all of the remaining text.
 */
#include "BMCoding/DecimalText.h"

#include <charconv>

namespace tidora {

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    // from_chars takes a leading "-" but no "+".
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    // Rejects "+-5", which from_chars would otherwise read as -5 once the plus is gone.
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace tidora
