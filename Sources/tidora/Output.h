#pragma once
// The one way the tool writes a JSON document and the one way it reports a failure, with the exit
// status each error code stands for. Every command prints through these.

#include <exception>
#include <string>
#include <tuple>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/BMError.h"

namespace tidora::Output {

// The document of a failed command: {"error": {"code", "message"}, "ok": false}.
struct ErrorEnvelope {
    bool ok = false;
    BMError error;

    static constexpr auto codingFields() {
        return std::tuple{field("ok", &ErrorEnvelope::ok), field("error", &ErrorEnvelope::error)};
    }
};

// The fixed document written in place of one that cannot be encoded.
inline constexpr std::string_view encodingFailedDocument =
    R"({"ok":false,"error":{"code":"internal_error","message":"JSON encoding failed"}})";

// Writes `text` and a line break to standard output.
void writeLine(const std::string& text);

// Remembers that the fallback document was written, so that the run ends with status 1.
void noteEncodingFailed();
// Whether this run has written the fallback document.
bool encodingFailed();

// Writes one pretty-printed document (sorted keys, ISO 8601 dates, "/" unescaped) and a line
// break to standard output. A value that cannot be encoded (text that is not UTF-8, a NaN) writes
// encodingFailedDocument instead, and the run then ends with status 1 whatever it would have been.
template <class T>
void json(const T& value) {
    std::string text;
    try {
        text = BMCoding::encoder(true).encode(value);
    } catch (const std::exception&) {
        noteEncodingFailed();
        text = std::string(encodingFailedDocument);
    }
    writeLine(text);
}

// 3 for agent_unavailable and timeout; 4 for confirmation_required, not_permitted and
// cloud_signed_out; 1 for every other code.
int exitStatus(BMErrorCode code);

// Reports the error, as the error envelope on standard output when `json`, else as
// "error: <message>" on standard error (unbuffered), and returns its exit status. It does not end
// the process.
int fail(const BMError& error, bool json);

}  // namespace tidora::Output
