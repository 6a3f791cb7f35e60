// A cloud service that misbehaves, met by the engine and the agent's cloud service over the
// loopback fake.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BMCloud/CloudTransfers.h"
#include "BMEngine/Cloud/CloudService.h"
#include "BMEngineTests/Cloud/CloudServiceSupport.h"
#include "BMEngineTests/Engine/EngineTestSupport.h"
#include "FakeCloud/FakeCloud.h"

namespace tidora {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CloudFaultsThreads, OnlyTheServiceEndsTheSessionNotItsStorage) {
    const struct {
        const char* name;
        std::string endpoint;
        FakeAnswer answer;
        bool restore;
        bool signedOutAfter;
    } cases[] = {
        {"a part refused by the storage", "PUT /storage/part",
         FakeAnswer::raw(401, "<Error/>", "application/xml"), false, false},
        {"a download refused by the storage", "GET /storage/blob",
         FakeAnswer::raw(401, "<Error/>", "application/xml"), true, false},
        {"an upload refused by the service", "POST /v1/uploads",
         FakeAnswer::envelope(401, "unauthorized", "Sign in again"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHome home;
        auto service = home.signedIn();
        const std::string token = home.heldToken();
        const fs::path file = home.file("Documents/a.txt", 50);
        home.fake.queue(c.endpoint, c.answer);
        if (c.restore) {
            const CloudItem stored = home.fake.addFile(std::nullopt, "b.txt", "b");
            const auto results = service->restore({stored.id}, std::nullopt);
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].error, "Storage answered HTTP 401");
        } else {
            const CloudMoveResult result = service->moveToCloud(file.string(), {});
            ASSERT_TRUE(std::holds_alternative<CloudError>(result));
            EXPECT_EQ(std::get<CloudError>(result).status, 401);
        }
        EXPECT_EQ(service->isSignedIn(), !c.signedOutAfter);
        EXPECT_EQ(home.heldToken(), c.signedOutAfter ? std::string() : token);
        EXPECT_EQ(contents(file), std::string(50, 'x'));
    }
}

}  // namespace
}  // namespace tidora
