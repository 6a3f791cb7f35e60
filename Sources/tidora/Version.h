#pragma once
// `tidora version`: the tool's version and the protocol version it speaks. Asks nothing of the agent.

#include <cstdint>
#include <string>

#include "BMCoding/Coder.h"
#include "tidora/GlobalOptions.h"
#include "tidora/Output.h"

namespace tidora::cli {

struct Version {
    GlobalOptions options;

    struct Payload {
        std::string version;
        std::int64_t protocolVersion = 0;

        static constexpr auto codingFields() {
            return FieldList{field("version", &Payload::version),
                             field("protocolVersion", &Payload::protocolVersion)};
        }
    };

    static CommandLine::Node configure(CommandLine::Node root, Version& command);
    // "tidora 0.1.0 (protocol 2)" or the payload; always 0.
    int run(Output& out) const;
};

}  // namespace tidora::cli
