/*
 * Turns tool answers into MCP content, and cleans the texts they show. toJson wraps each text as
 * one text item. error() encodes a BMError as the error payload, and falls back to a fixed
 * internal_error payload when the message itself cannot be encoded.
 */
#include "tidora/MCP/MCPFormat.h"

#include "BMCoding/Unicode.h"
#include "TidoraClient/Format.h"

namespace tidora::mcp {

namespace {

// The error payload: {"code", "message", "ok": false}.
struct ErrorPayload {
    // ok is always false here, so the payload itself marks a failure without the assistant having
    // to read isError.
    bool ok = false;
    BMErrorCode code;
    std::string message;

    static constexpr auto codingFields() {
        return FieldList{field("ok", &ErrorPayload::ok), field("code", &ErrorPayload::code),
                         field("message", &ErrorPayload::message)};
    }
};

}  // namespace

Json ToolResult::toJson() const {
    Json::Array content;
    for (const std::string& text : texts) {
        content.emplace_back(Json::Object{{"type", Json("text")}, {"text", Json(text)}});
    }
    Json::Object made{{"content", Json(std::move(content))}};
    // A success carries no isError key at all.
    if (isError) made.emplace("isError", Json(true));
    return Json(std::move(made));
}

namespace MCPFormat {

std::string clean(std::string_view text, std::int64_t limit) {
    return Unicode::sanitize(text, limit);
}

std::optional<std::string> cleanIfPresent(const std::optional<std::string>& text,
                                          std::int64_t limit) {
    if (!text) return std::nullopt;
    return clean(*text, limit);
}

std::string tilde(std::string_view path) {
    // The path is shortened with "~" first and cleaned afterwards, so the 300-character cut counts
    // the shortened text.
    return clean(client::Format::shownPath(path), textLimit);
}

ToolResult error(const BMError& error) {
    std::string text;
    try {
        text = json(ErrorPayload{.ok = false, .code = error.code, .message = error.message});
    } catch (const BMError&) {
        // A message that is not UTF-8 cannot travel; the failure to show it is what is reported.
        text = json(ErrorPayload{
            .ok = false, .code = BMErrorCode::internalError, .message = "JSON encoding failed"});
    }
    return ToolResult{.texts = {std::move(text)}, .isError = true};
}

}  // namespace MCPFormat

}  // namespace tidora::mcp
