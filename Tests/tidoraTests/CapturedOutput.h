#pragma once
// The sink the tool's in-process tests hand to a command: it keeps what was written to each stream.

#include <string>
#include <string_view>

#include "tidora/Output.h"

namespace tidora::testing {

class CapturedOutput final : public cli::Output {
public:
    std::string out;
    std::string err;

protected:
    void writeOut(std::string_view text) override { out += text; }
    void flushOut() override {}
    void writeErr(std::string_view text) override { err += text; }
};

}  // namespace tidora::testing
