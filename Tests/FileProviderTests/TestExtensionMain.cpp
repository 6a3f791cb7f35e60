// The extension program of the Manager's tests: the scripted extension over a drive in memory,
// hosted by extensionMain. With TIDORA_TEST_EXTENSION=refuse every creation fails as signed out,
// so that new files stay local.

#include <cstdlib>
#include <string_view>

#include "FileProvider/ExtensionMain.h"
#include "FileProvider/Manager.h"
#include "FileProviderTests/Support/MemoryBacking.h"
#include "FileProviderTests/Support/ScriptedExtension.h"

namespace tidora::FileProvider::testing {
namespace {

// Forwards every call to a ScriptedExtension over an in-memory drive that lives as long as this
// object, so a hosted domain's state stays in the process.
class HostedExtension final : public ReplicatedExtension {
public:
    explicit HostedExtension(const Domain& domain) {
        // Fetched files go to the domain's own temporary directory when a Manager is found for it;
        // otherwise the scripted default of /tmp stays.
        if (const auto manager = Manager::forDomain(Manager::Environment::current(), domain)) {
            m_scripted.setTemporaryDirectory(manager->temporaryDirectory());
        }
        if (const char* mode = std::getenv("TIDORA_TEST_EXTENSION");
            mode && std::string_view(mode) == "refuse") {
            // Queues a million notAuthenticated failures for creation, enough that every creation
            // in a test run fails without touching the backing.
            m_scripted.failNext(CallKind::create, Error::fileProvider(ErrorCode::notAuthenticated),
                                1'000'000);
        }
    }
    void invalidate() override { m_scripted.invalidate(); }
    ProgressPointer item(const ItemIdentifier& id, const Request& r, ItemHandler c) override {
        return m_scripted.item(id, r, std::move(c));
    }
    ProgressPointer fetchContents(const ItemIdentifier& id, const std::optional<ItemVersion>& v,
                                  const Request& r, ContentsHandler c) override {
        return m_scripted.fetchContents(id, v, r, std::move(c));
    }
    ProgressPointer createItem(ItemPointer t, ItemFields f,
                               const std::optional<std::filesystem::path>& contents,
                               CreateItemOptions o, const Request& r, ChangeHandler c) override {
        return m_scripted.createItem(std::move(t), f, contents, o, r, std::move(c));
    }
    ProgressPointer modifyItem(ItemPointer i, const ItemVersion& b, ItemFields f,
                               const std::optional<std::filesystem::path>& contents,
                               ModifyItemOptions o, const Request& r, ChangeHandler c) override {
        return m_scripted.modifyItem(std::move(i), b, f, contents, o, r, std::move(c));
    }
    ProgressPointer deleteItem(const ItemIdentifier& id, const ItemVersion& b, DeleteItemOptions o,
                               const Request& r, DeletionHandler c) override {
        return m_scripted.deleteItem(id, b, o, r, std::move(c));
    }
    EnumeratorPointer enumerator(const ItemIdentifier& container, const Request& r) override {
        return m_scripted.enumerator(container, r);
    }

private:
    // Declared before m_scripted so it is built first and destroyed last, since m_scripted keeps a
    // reference to it.
    MemoryBacking m_backing;
    ScriptedExtension m_scripted{m_backing};
};

}  // namespace
}  // namespace tidora::FileProvider::testing

int main(int argc, char** argv) {
    using namespace tidora::FileProvider;
    // Registers the factory under the name ScriptedExtension; extensionMain builds one
    // HostedExtension per domain through it.
    return extensionMain(argc, argv,
                         {{"ScriptedExtension", [](const Domain& domain) {
                               return std::make_unique<testing::HostedExtension>(domain);
                           }}});
}
