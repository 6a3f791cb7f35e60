/*
 * Implements the sink's line writing and failure reporting on top of the subclass's writeOut,
 * flushOut and writeErr. fail writes either the JSON error envelope or an "error:" line, then maps
 * the error code to an exit status. The status is 3, 4 or 1.
 */
#include "tidora/Output.h"

namespace tidora::cli {

void Output::line(std::string_view text) {
    writeOut(text);
    writeOut("\n");
}

void Output::lines(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) line(text);
}

void Output::errorText(std::string_view text) {
    // Whatever the tool printed before comes first.
    flushOut();
    writeErr(text);
}

int Output::fail(const BMError& error, bool json) {
    if (json) {
        this->json(ErrorEnvelope{false, error});
    } else {
        errorText("error: " + error.message + "\n");
    }
    return exitStatus(error.code);
}

int Output::exitStatus(BMErrorCode code) {
    switch (code) {
    case BMErrorCode::agentUnavailable:
    case BMErrorCode::timeout: return 3;
    case BMErrorCode::confirmationRequired:
    case BMErrorCode::notPermitted:
    case BMErrorCode::cloudSignedOut: return 4;
    default: return 1;
    }
}

}  // namespace tidora::cli
