#pragma once
// A Docker object that a plan item stands for, and its stored-path form "docker:<kind>:<reference>",
// by which an operation record remembers a quarantined object until it is restored or purged.
// Made by the Docker finder; written and parsed by the executor and the engine.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "BMCoding/Coder.h"
#include "BMCoding/RawEnum.h"

namespace tidora {

struct DockerItem {
    struct KindCases {
        enum Value : int { image, container, volume, buildCache };
        static constexpr std::array<std::string_view, 4> raws{"image", "container", "volume",
                                                              "build_cache"};
        static constexpr std::string_view typeName = "Kind";
    };
    using Kind = RawEnum<KindCases>;

    Kind kind;
    // The name Docker knows the object by (for images, containers and volumes, what its remove
    // command takes).
    std::string reference;

    // "docker:" + kind + ":" + reference, the reference unchanged.
    static std::string storedPath(Kind kind, std::string_view reference);
    // The reverse: absent unless the text is "docker", a kind's exact raw value and a reference
    // (possibly empty, possibly holding more colons), joined by colons.
    static std::optional<DockerItem> fromStoredPath(std::string_view storedPath);

    friend bool operator==(const DockerItem&, const DockerItem&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("kind", &DockerItem::kind),
                         field("reference", &DockerItem::reference)};
    }
};

// Coded once, in DockerItem.cpp (see Coder.h).
extern template struct RecordCoder<DockerItem>;

}  // namespace tidora
