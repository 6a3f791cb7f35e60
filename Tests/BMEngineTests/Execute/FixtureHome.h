#pragma once
// A temporary home folder laid out as the rules expect, with an executor whose quarantine lies in
// the product's data folder there, and helpers that make plan items for paths in it. Plus fakes of
// the Docker program and of the cloud mover.

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BMEngine/Disk/DockerFinder.h"
#include "BMEngine/Execute/CloudMover.h"
#include "BMEngine/Execute/Executor.h"
#include "BMEngine/Scan/Scanner.h"
#include "SafetyGuard/SafetyPolicy.h"
#include "Support/TempDir.h"

namespace tidora::testing {

namespace fs = std::filesystem;

class FixtureHome {
public:
    FixtureHome() : m_home(m_tmp.mkdir("home")) {
        m_tmp.mkdir("home/Library/Caches");
        m_tmp.mkdir("home/Library/Logs");
        m_tmp.mkdir("home/Downloads");
        m_tmp.mkdir("home/Library/Application Support/Tidora");
    }

    const fs::path& home() const { return m_home; }
    const TempDir& tmp() const { return m_tmp; }
    std::string quarantine() const {
        return (m_home / "Library/Application Support/Tidora/Quarantine").string();
    }

    fs::path file(const std::string& relative, std::size_t bytes = 1) const {
        return m_tmp.file("home/" + relative, bytes);
    }
    fs::path folder(const std::string& relative) const { return m_tmp.mkdir("home/" + relative); }
    fs::path path(const std::string& relative) const { return m_home / relative; }
    // The user's Trash (the home Trash at its default place) and its two folders.
    fs::path trash() const { return m_home / ".local/share/Trash"; }
    fs::path trashFiles() const { return trash() / "files"; }
    fs::path trashInfo() const { return trash() / "info"; }

    Executor executor(std::optional<DockerFinder> docker = std::nullopt) const {
        return Executor(SafetyGuard(SafetyPolicy::standard(m_home.string())), quarantine(),
                        std::move(docker));
    }

    // A plan item for a path under the home folder, named by its scanner id.
    PlanItem item(const std::string& relative, ItemScope scope = ItemScope::whole,
                  Autonomy autonomy = Autonomy::auto_,
                  ItemAction defaultAction = ItemAction::delete_, std::int64_t size = 100) const {
        const std::string full = path(relative).string();
        return PlanItem{.id = Scanner::itemID(full),
                        .path = full,
                        .name = fs::path(full).filename().string(),
                        .ruleID = "rule.test",
                        .category = CleanCategory::appCaches,
                        .tier = CleanTier::safe,
                        .autonomy = autonomy,
                        .scope = scope,
                        .sizeBytes = size,
                        .fileCount = 1,
                        .regenerable = true,
                        .isSymlink = false,
                        .defaultAction = defaultAction,
                        .selected = true,
                        .reason = "test"};
    }

private:
    TempDir m_tmp;
    fs::path m_home;
};

inline PlanItem dockerItem(const std::string& id, DockerItem::Kind kind,
                           const std::string& reference,
                           ItemAction defaultAction = ItemAction::delete_) {
    return PlanItem{.id = id,
                    .path = "docker:" + reference,
                    .name = reference,
                    .ruleID = "docker",
                    .category = CleanCategory::developer,
                    .tier = CleanTier::safe,
                    .autonomy = Autonomy::auto_,
                    .scope = ItemScope::whole,
                    .sizeBytes = 1000,
                    .fileCount = 1,
                    .regenerable = true,
                    .isSymlink = false,
                    .docker = DockerItem{kind, reference},
                    .defaultAction = defaultAction,
                    .selected = true,
                    .reason = "docker"};
}

// A Docker program that records its command lines and succeeds.
struct FakeDocker {
    std::shared_ptr<std::vector<std::vector<std::string>>> calls =
        std::make_shared<std::vector<std::vector<std::string>>>();

    DockerFinder finder(const std::string& home) const {
        auto log = calls;
        return DockerFinder(home, std::string("/usr/bin/docker"),
                            [log](const std::string&, const std::vector<std::string>& arguments) {
                                log->push_back(arguments);
                                return DockerFinder::RunResult{0, "", ""};
                            });
    }
};

// A cloud drive that answers as told; by default it uploads and hands back a true receipt.
class FakeCloudMover : public CloudMover {
public:
    std::optional<CloudError> failure;
    // Runs between the fingerprint and the answer: a change "during the upload".
    std::function<void(const std::string&)> duringUpload;
    std::vector<std::string> uploaded;

    CloudMoveResult moveToCloud(const std::string& path, const CloudProgress& progress) override {
        if (failure) return *failure;
        uploaded.push_back(path);
        CloudOffloadReceipt receipt;
        receipt.itemID = "cloud-" + std::to_string(uploaded.size());
        if (fs::is_directory(fs::symlink_status(path))) {
            receipt.snapshot = TreeFingerprint::of(path);
        } else {
            receipt.snapshot = FileFingerprint::of(path);
        }
        if (progress) {
            progress(10);
            progress(1'000'000);
        }
        if (duringUpload) duringUpload(path);
        return receipt;
    }
};

}  // namespace tidora::testing
