#pragma once
// Where a command of the tool writes: its standard output and standard error as one sink, with the
// one way to write a JSON document and the one way to report a failure, and the exit status each
// error code stands for. Commands write only through an Output they are given; main hands them the
// standard streams (StandardOutput), tests a capturing sink.
//
// Not thread-safe: one run of the tool writes from one thread.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "BMCoding/BMCoding.h"
#include "BMProtocol/BMError.h"

namespace tidora::cli {

class Output {
public:
    // The document of a failed command: {"error": {"code", "message"}, "ok": false}.
    struct ErrorEnvelope {
        bool ok = false;
        BMError error;

        static constexpr auto codingFields() {
            return FieldList{field("ok", &ErrorEnvelope::ok),
                             field("error", &ErrorEnvelope::error)};
        }
    };

    // The fixed document written in place of one that cannot be encoded.
    static constexpr std::string_view encodingFailedDocument =
        R"({"ok":false,"error":{"code":"internal_error","message":"JSON encoding failed"}})";

    virtual ~Output() = default;

    // `text` and a line break on standard output.
    void line(std::string_view text);
    // Each of `texts` as a line.
    void lines(const std::vector<std::string>& texts);
    // `text` as it is on standard output (a prompt, a line redrawn in place).
    void text(std::string_view text) { writeOut(text); }
    // Shows what was written to standard output so far.
    void flush() { flushOut(); }
    // `text` as it is on standard error, after everything written to standard output so far.
    void errorText(std::string_view text);

    // One pretty-printed document (sorted keys, ISO 8601 dates, "/" unescaped) and a line break on
    // standard output. A value that cannot be encoded (text that is not UTF-8, a NaN) writes
    // encodingFailedDocument instead, and the run then ends with status 1 whatever it would have
    // been (encodingFailed()).
    template <class T>
    void json(const T& value) {
        std::string document;
        try {
            document = BMCoding::encoder(true).encode(value);
        } catch (const std::exception&) {
            m_encodingFailed = true;
            document = std::string(encodingFailedDocument);
        }
        line(document);
    }

    // Whether this sink has written the fallback document.
    bool encodingFailed() const { return m_encodingFailed; }

    // Reports the error, as the error envelope on standard output when `json`, else as
    // "error: <message>" on standard error, and returns its exit status. It does not end the
    // process.
    int fail(const BMError& error, bool json);

    // 3 for agent_unavailable and timeout; 4 for confirmation_required, not_permitted and
    // cloud_signed_out; 1 for every other code.
    static int exitStatus(BMErrorCode code);

protected:
    virtual void writeOut(std::string_view text) = 0;
    virtual void flushOut() = 0;
    // Called after flushOut(); shown at once.
    virtual void writeErr(std::string_view text) = 0;

private:
    bool m_encodingFailed = false;
};

}  // namespace tidora::cli
