#pragma once
// The drive behind the scripted extension as the loopback fake cloud service, reached through the
// real cloud client (CloudAPI and CloudTransfers over HTTP): the mount tests' second backing.

#include <memory>

#include "FileProviderTests/Support/Backing.h"

namespace tidora::FileProvider::testing {

class FakeCloudBacking final : public Backing {
public:
    FakeCloudBacking();
    ~FakeCloudBacking() override;

    BackingPage children(const std::optional<std::string>& parentId, std::int64_t offset,
                         std::int64_t limit) override;
    BackingItem item(const std::string& id) override;
    BackingItem createFolder(const std::optional<std::string>& parentId,
                             const std::string& name) override;
    BackingItem upload(const std::filesystem::path& file,
                       const std::optional<std::string>& parentId, const std::string& name,
                       const std::optional<std::string>& replaceId,
                       std::optional<std::int64_t> baseVersion, OnConflict onConflict) override;
    void download(const std::string& id, const std::filesystem::path& to) override;
    BackingItem move(const std::string& id, const std::string& name,
                     const std::optional<std::string>& parentId) override;
    BackingItem remove(const std::string& id) override;
    BackingItem setModified(const std::string& id, std::int64_t mtime) override;
    BackingChanges changes(std::int64_t since, std::int64_t limit) override;
    std::int64_t cursor() override;

    BackingItem putFile(const std::optional<std::string>& parentId, const std::string& name,
                        const std::string& bytes) override;
    BackingItem putFolder(const std::optional<std::string>& parentId,
                          const std::string& name) override;
    BackingItem replace(const std::string& id, const std::string& bytes) override;
    std::string bytes(const std::string& id) override;
    std::optional<BackingItem> find(const std::optional<std::string>& parentId,
                                    const std::string& name) override;

private:
    template <class Call>
    auto guarded(Call call) -> decltype(call());

    // The service and its client, kept out of this header for the mount tests that include it.
    struct Service;
    std::unique_ptr<Service> m_service;
};

}  // namespace tidora::FileProvider::testing
