/*
 * Pins DockerItem's JSON form and the stored-path text that names one Docker object. storedPath
 * joins "docker:", the kind's raw value, a colon and the reference. fromStoredPath splits that
 * text back into kind and reference, so each case must round-trip, and malformed text gives an
 * empty result.
 */
#include "BMProtocol/DockerItem.h"

#include <gtest/gtest.h>

#include "BMProtocolTests/RecordCoding.h"

namespace tidora {
namespace {

using namespace recordtest;

TEST(DockerItem, HasItsGoldenForm) {
    // Kinds encode as snake case raw values, so buildCache is written as build_cache. The camel
    // case form and capitalised kinds fail as corrupt.
    expectGolden(DockerItem{DockerItem::Kind::buildCache, "abc123"},
                 R"({"kind":"build_cache","reference":"abc123"})");
    const std::string valid = R"({"kind":"image","reference":"node:20"})";
    expectDecodeFailures<DockerItem>(valid, {
                                                {"kind", std::nullopt, missingKey},
                                                {"reference", "null", nullValue},
                                                {"kind", R"("buildCache")", corrupt},
                                                {"kind", R"("Image")", corrupt},
                                                {"reference", "[]", wrongType},
                                            });
    // allCases lists the four kinds in this order.
    const char* kinds[] = {"image", "container", "volume", "build_cache"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(DockerItem::Kind::allCases().at(i).raw(), kinds[i]);
}

TEST(DockerItem, StoredPathsReadBackToTheSameObject) {
    // The reference is everything after the kind's colon. References that hold colons, such as
    // "repo/app:1.2" or "a::b:", come back whole, and an empty reference is kept rather than
    // refused.
    const struct {
        DockerItem item;
        const char* storedPath;
    } cases[] = {
        {{DockerItem::Kind::image, "sha256:9f86d081884c7d65"},
         "docker:image:sha256:9f86d081884c7d65"},
        {{DockerItem::Kind::image, "repo/app:1.2"}, "docker:image:repo/app:1.2"},
        {{DockerItem::Kind::container, "c0ffee"}, "docker:container:c0ffee"},
        {{DockerItem::Kind::volume, ""}, "docker:volume:"},
        {{DockerItem::Kind::buildCache, "cache1"}, "docker:build_cache:cache1"},
        {{DockerItem::Kind::volume, "a::b:"}, "docker:volume:a::b:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedPath);
        EXPECT_EQ(DockerItem::storedPath(c.item.kind, c.item.reference), c.storedPath);
        EXPECT_EQ(DockerItem::fromStoredPath(c.storedPath), c.item);
    }
}

TEST(DockerItem, MalformedStoredPathsGiveNothing) {
    // The lowercase prefix and a known, exact kind must begin the text, followed by a colon. A
    // missing colon after the kind, a leading space, a capital letter, an unknown kind or a path
    // before the prefix all fail.
    for (const char* text :
         {"docker:image", "docker::ref", "docker:Image:ref", "Docker:image:ref", "docker:images:x",
          "cloud:abc", "", "docker", ":image:ref", "docker:image", " docker:image:ref",
          "/home/me/.Trash/docker:image:ref"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DockerItem::fromStoredPath(text));
    }
}

}  // namespace
}  // namespace tidora
