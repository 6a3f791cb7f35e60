#pragma once
// Who calls the agent: the kind of caller, its name and its version. Every request carries one.

#include <array>
#include <string>
#include <string_view>

#include "BMCoding/Coder.h"
#include "BMCoding/RawEnum.h"

namespace tidora {

struct ClientKindCases {
    enum Value : int { app, cli, mcp, schedule, drive };
    static constexpr std::array<std::string_view, 5> raws{"app", "cli", "mcp", "schedule", "drive"};
    static constexpr std::string_view typeName = "ClientKind";
};
using ClientKind = RawEnum<ClientKindCases>;

struct ClientInfo {
    ClientKind kind;
    std::string name;
    std::string version;

    friend bool operator==(const ClientInfo&, const ClientInfo&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("kind", &ClientInfo::kind), field("name", &ClientInfo::name),
                         field("version", &ClientInfo::version)};
    }
};

// Coded once, in ClientInfo.cpp (see Coder.h).
extern template struct RecordCoder<ClientInfo>;

}  // namespace tidora
