#pragma once
// How every tool of the assistant server shows what it found: the tool result (a summary line and
// one compact JSON text, or an error result), the cleaning of texts that come from the file system,
// the agent or the assistant, and paths under the home folder shown with "~". Sizes are
// ByteCount::format. Pure functions; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMCoding/Json.h"
#include "BMProtocol/BMError.h"

namespace tidora::mcp {

// A tool call's answer: text items in order, and whether it reports a failure.
struct ToolResult {
    std::vector<std::string> texts;
    bool isError = false;

    // {"content": [{"type": "text", "text": …}, …]} and "isError": true on an error result.
    Json toJson() const;
};

namespace MCPFormat {

// Every control and format character removed, then cut to `limit` user-perceived characters and
// "…" when longer.
std::string clean(std::string_view text, std::int64_t limit);
// The same for a text that may be absent, which stays absent.
std::optional<std::string> cleanIfPresent(const std::optional<std::string>& text,
                                          std::int64_t limit);

// The limit of texts whose field names none of its own.
inline constexpr std::int64_t textLimit = 300;

// A path below the home folder as "~/…" (the home folder itself, and any other path, unchanged),
// then cleaned with limit 300.
std::string tilde(std::string_view path);

// The error result: one text {"code","message","ok":false}, the message as it is.
ToolResult error(const BMError& error);

// The value as compact JSON: keys sorted, "/" unescaped, ISO 8601 dates, absent optionals left
// out. Throws BMError internal_error "JSON encoding failed" for a value JSON cannot hold (text that
// is not UTF-8, a NaN), so that the assistant gets an error result, never an empty success.
template <class T>
std::string json(const T& value) {
    try {
        return BMCoding::encoder(false).encode(value);
    } catch (const EncodingError&) {
        throw BMError(BMErrorCode::internalError, "JSON encoding failed");
    }
}

// The summary line first when there is one, then json(value). Throws as json() does.
template <class T>
ToolResult result(const T& value, std::optional<std::string> summary = std::nullopt) {
    ToolResult made;
    if (summary) made.texts.push_back(std::move(*summary));
    made.texts.push_back(json(value));
    return made;
}

}  // namespace MCPFormat

}  // namespace tidora::mcp
