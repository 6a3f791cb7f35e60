#pragma once
// The tool's real sink: standard output buffered through the C++ stream, standard error written
// straight to its descriptor, unbuffered.

#include "tidora/Output.h"

namespace tidora::cli {

class StandardOutput final : public Output {
protected:
    void writeOut(std::string_view text) override;
    void flushOut() override;
    void writeErr(std::string_view text) override;
};

}  // namespace tidora::cli
