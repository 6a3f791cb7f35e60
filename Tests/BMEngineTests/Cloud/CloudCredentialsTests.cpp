// The session record's stored form and the three stores.

#include "BMEngine/Cloud/CloudCredentials.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Support/TempDir.h"

namespace tidora {
namespace {

namespace fs = std::filesystem;

// It has no service URL, so its stored form below lacks a serviceURL key.
const CloudCredentials first{"token-1",  "me@example.com", "user-1",
                             "device-1", "Ann's Mac",      std::nullopt};
// It differs in token and device and carries a service URL, so the round trip checks the optional
// field too.
const CloudCredentials second{"token-2",  "me@example.com", "user-1",
                              "device-2", "Ann's Mac",      std::string("https://drive.example")};

// fromStored needs the five string keys token, email, userID, deviceID and deviceName in any
// order. It ignores unknown keys and reads an optional serviceURL. A missing key, a wrong type, a
// non-object or text that is not JSON refuses the record as a whole.
TEST(CloudCredentials, TheStoredFormIsReadByKeyAndRefusedWhole) {
    const struct {
        const char* name;
        std::string stored;
        bool readable;
    } cases[] = {
        {"all five keys, any order",
         R"({"deviceName":"d","token":"t","email":"e","userID":"u","deviceID":"i"})", true},
        {"an extra key",
         R"({"token":"t","email":"e","userID":"u","deviceID":"i","deviceName":"d","x":1})", true},
        {"with its service",
         R"({"token":"t","email":"e","userID":"u","deviceID":"i","deviceName":"d","serviceURL":"s"})",
         true},
        {"no deviceName", R"({"token":"t","email":"e","userID":"u","deviceID":"i"})", false},
        {"a number for a string",
         R"({"token":5,"email":"e","userID":"u","deviceID":"i","deviceName":"d"})", false},
        {"not an object", R"(["t"])", false},
        {"not JSON", "token", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudCredentials::fromStored(c.stored).has_value(), c.readable);
    }
    EXPECT_EQ(CloudCredentials::fromStored(second.stored()), second);
    // stored() writes compact JSON with the keys in sorted order and omits an absent serviceURL.
    EXPECT_EQ(
        first.stored(),
        R"({"deviceID":"device-1","deviceName":"Ann's Mac","email":"me@example.com","token":"token-1","userID":"user-1"})");
}

// The keychain, file and memory stores must act the same: saving nullopt deletes, and it does not
// fail when nothing is stored; a second save replaces the first, and load gives the latest record.
TEST(CloudCredentials, EveryStoreReplacesAndDeletesItsOneRecord) {
    const testing::TempDir dir;
    std::vector<std::pair<std::string, std::unique_ptr<CloudCredentialStore>>> stores;
    stores.emplace_back("keychain",
                        std::make_unique<KeychainCredentialStore>(Keychain(dir.str() + "/Keychain"),
                                                                  "com.tidora.cloud", "session"));
    stores.emplace_back(
        "file", std::make_unique<FileCredentialStore>(dir.str() + "/cloud-session.dev.json"));
    stores.emplace_back("memory", std::make_unique<MemoryCredentialStore>());
    for (auto& [name, store] : stores) {
        SCOPED_TRACE(name);
        store->save(std::nullopt);  // nothing stored yet: no failure
        EXPECT_EQ(store->load(), std::nullopt);
        store->save(first);
        store->save(second);
        EXPECT_EQ(store->load(), second);
        store->save(std::nullopt);
        EXPECT_EQ(store->load(), std::nullopt);
        store->save(std::nullopt);
    }
    // One item at most, and nothing left behind by the writes.
    EXPECT_TRUE(fs::is_empty(dir.path() / "Keychain"));
    // Deleting from the file store removes the file rather than leaving it empty.
    EXPECT_FALSE(fs::exists(dir.path() / "cloud-session.dev.json"));
}

// A session file that exists with mode 0644 and holds "{}" loads as nothing. Saving over it leaves
// a file with mode exactly 0600.
TEST(CloudCredentials, TheSessionFileIsPrivateEvenWhenItWasNot) {
    const testing::TempDir dir;
    const fs::path path = dir.path() / "cloud-session.dev.json";
    std::ofstream(path) << "{}";
    fs::permissions(path, fs::perms(0644));
    FileCredentialStore store(path.string());
    EXPECT_EQ(store.load(), std::nullopt);  // unreadable, and left in place
    store.save(first);
    struct stat info {};
    // lstat inspects the path itself, so a link at the name would show up here as a link rather
    // than as its target.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(store.load(), first);

    // A link planted at the file's name is replaced, never written through.
    const fs::path target = dir.path() / "elsewhere";
    std::ofstream(target) << "untouched";
    fs::remove(path);
    fs::create_symlink(target, path);
    store.save(second);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(store.load(), second);
    std::ifstream in(target);
    // The link's target keeps its bytes, so the save wrote a new file at the name rather than
    // following the link.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
}

// Both stores use one keychain folder. The second gets a hook that makes only addItem answer the
// status -25299, and its save must throw CredentialStoreError with that status in the message.
TEST(CloudCredentials, ARefusedKeychainAddLeavesNoSession) {
    const testing::TempDir dir;
    KeychainCredentialStore plain(Keychain(dir.str() + "/Keychain"), "com.tidora.cloud", "session");
    plain.save(first);
    KeychainCredentialStore refusing(
        Keychain(dir.str() + "/Keychain",
                 [](Keychain::Operation operation) -> std::optional<std::int32_t> {
                     if (operation == Keychain::Operation::addItem) return -25299;
                     return std::nullopt;
                 }),
        "com.tidora.cloud", "session");
    try {
        refusing.save(second);
        ADD_FAILURE() << "the save succeeded";
    } catch (const CredentialStoreError& error) {
        EXPECT_STREQ(error.what(), "Could not save the tdDrive session in the Keychain (-25299)");
    }
    // The session saved earlier is gone too, so a save whose add is refused leaves no session
    // rather than the old one.
    EXPECT_EQ(plain.load(), std::nullopt);
}

}  // namespace
}  // namespace tidora
