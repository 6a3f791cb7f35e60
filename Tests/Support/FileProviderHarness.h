#pragma once
// The drive extension in-process, against the fake cloud service and the fake agent: the agent
// answers cloudSession with the fake service's address, a signed-in token and the device "Test
// Mac"; the extension is made through makeExtension, as the host makes it, with this user's
// runtime folder and home pointed at the fake agent's.
//
// Each call wrapper calls the extension from a thread of its own and waits (on a condition, never
// a sleep) for the one completion; a second call of a completion handler fails the test. The
// start* variants return the progress and the pending completion, so that a test can cancel or
// watch the progress first. Recording observers keep the calls an enumerator makes, in order.
//
// One harness per test; it is not itself shared between threads, but its recorders are.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BMCloud/CloudAPI.h"
#include "BMCloud/HttpSession.h"
#include "BMProtocol/BMResult.h"
#include "BMProtocol/Cloud.h"
#include "FileProvider/Enumerator.h"
#include "FileProvider/Error.h"
#include "FileProvider/Item.h"
#include "FileProvider/ReplicatedExtension.h"
#include "Support/FakeAgent.h"
#include "Support/FakeCloud/FakeCloud.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"
#include "tdDrive/tdDrive.h"

namespace tidora::testing {

// The fake service's endpoints the drive uses, as its request log names them.
namespace endpoint {
inline const std::string account = "GET /v1/account";
inline const std::string children = "GET /v1/children";
inline const std::string changes = "GET /v1/changes";
inline const std::string item = "GET /v1/items/{id}";
inline const std::string update = "PATCH /v1/items/{id}";
inline const std::string remove = "DELETE /v1/items/{id}";
inline const std::string restore = "POST /v1/items/{id}/restore";
inline const std::string download = "GET /v1/items/{id}/download";
inline const std::string blob = "GET /storage/blob";
inline const std::string folders = "POST /v1/folders";
inline const std::string uploads = "POST /v1/uploads";
inline const std::string part = "PUT /storage/part";
inline const std::string complete = "POST /v1/uploads/{id}/complete";
}  // namespace endpoint

// A completion handler's one call. A second call is a test failure and is otherwise dropped.
template <class Outcome>
class Completion {
public:
    void complete(Outcome outcome) {
        std::lock_guard lock(m_mutex);
        ++m_calls;
        if (m_calls > 1) {
            ADD_FAILURE() << "a completion handler was called " << m_calls << " times";
            return;
        }
        m_outcome = std::move(outcome);
        m_done.notify_all();
    }
    // The outcome once the handler has been called; a handler never called leaves the test to the
    // runner's time-out.
    Outcome wait() {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_outcome.has_value(); });
        return *m_outcome;
    }
    int calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::optional<Outcome> m_outcome;
    int m_calls = 0;
};

// Waits until the progress's completed count is `value` (it is often set after the completion
// handler has returned).
inline void waitForCount(const FileProvider::ProgressPointer& progress, std::int64_t value) {
    struct Signal {
        std::mutex mutex;
        std::condition_variable changed;
    };
    const auto signal = std::make_shared<Signal>();
    progress->setCompletedUnitCountHandler([signal] {
        std::lock_guard lock(signal->mutex);
        signal->changed.notify_all();
    });
    std::unique_lock lock(signal->mutex);
    signal->changed.wait(lock, [&] { return progress->completedUnitCount() == value; });
    lock.unlock();
    progress->setCompletedUnitCountHandler(nullptr);
}

struct ItemOutcome {
    FileProvider::ItemPointer item;
    std::optional<FileProvider::Error> error;
};
struct ContentsOutcome {
    std::optional<std::filesystem::path> url;
    FileProvider::ItemPointer item;
    std::optional<FileProvider::Error> error;
};
struct ChangeOutcome {
    FileProvider::ItemPointer item;
    FileProvider::ItemFields remainingFields;
    bool fetchContents = false;
    std::optional<FileProvider::Error> error;
};
struct DeletionOutcome {
    std::optional<FileProvider::Error> error;
};

// A call under way: its progress and its completion.
template <class Outcome>
struct Pending {
    FileProvider::ProgressPointer progress;
    std::shared_ptr<Completion<Outcome>> completion;

    Outcome wait() const { return completion->wait(); }
};

// What the host passes as a creation's or modification's item: every property settable.
struct TemplateItem final : FileProvider::Item {
    FileProvider::ItemIdentifier identifier{"template"};
    FileProvider::ItemIdentifier parent = FileProvider::ItemIdentifier::rootContainer();
    std::string name;
    FileProvider::ItemVersion version{};
    std::optional<FileProvider::ContentType> type = FileProvider::ContentType::data();
    std::optional<std::int64_t> size{};
    std::optional<Date> created{};
    std::optional<Date> modified{};
    FileProvider::FileSystemFlags flags =
        FileProvider::FileSystemFlags::userReadable | FileProvider::FileSystemFlags::userWritable;

    FileProvider::ItemIdentifier itemIdentifier() const override { return identifier; }
    FileProvider::ItemIdentifier parentItemIdentifier() const override { return parent; }
    std::string filename() const override { return name; }
    FileProvider::ItemVersion itemVersion() const override { return version; }
    std::optional<FileProvider::ContentType> contentType() const override { return type; }
    std::optional<std::int64_t> documentSize() const override { return size; }
    std::optional<Date> creationDate() const override { return created; }
    std::optional<Date> contentModificationDate() const override { return modified; }
    FileProvider::FileSystemFlags fileSystemFlags() const override { return flags; }

    FileProvider::ItemPointer pointer() const {
        return std::make_shared<const TemplateItem>(*this);
    }
};

// What every recording observer shares: the calls in order under one lock, exactly one finish
// (a call after it fails the test), and a wait for it.
class ObserverLog {
public:
    // Records a call and runs `record` under the lock.
    template <class Record>
    void call(const char* name, Record record) {
        std::lock_guard lock(m_mutex);
        if (m_finishes > 0) ADD_FAILURE() << name << " after the finish";
        m_calls.push_back(name);
        record();
    }
    template <class Record>
    void finish(const char* name, Record record) {
        std::lock_guard lock(m_mutex);
        if (++m_finishes > 1) {
            ADD_FAILURE() << name << " after the finish";
            return;
        }
        m_calls.push_back(name);
        record();
        m_done.notify_all();
    }
    // Waits for the finish.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_finishes > 0; });
    }
    // A copy of a value recorded under the lock.
    template <class T>
    T read(const T& value) const {
        std::lock_guard lock(m_mutex);
        return value;
    }
    std::vector<std::string> calls() const { return read(m_calls); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    int m_finishes = 0;
    std::vector<std::string> m_calls;
};

// The calls an enumeration observer received, in order.
class RecordingEnumerationObserver final : public FileProvider::EnumerationObserver {
public:
    void didEnumerate(std::vector<FileProvider::ItemPointer> items) override {
        m_log.call("didEnumerate", [&] {
            for (auto& item : items) m_items.push_back(std::move(item));
        });
    }
    void finishEnumerating(std::optional<FileProvider::Page> nextPage) override {
        m_log.finish("finishEnumerating", [&] { m_nextPage = std::move(nextPage); });
    }
    void finishEnumeratingWithError(FileProvider::Error error) override {
        m_log.finish("finishEnumeratingWithError", [&] { m_error = std::move(error); });
    }

    void wait() { m_log.wait(); }
    std::vector<std::string> calls() const { return m_log.calls(); }
    std::vector<FileProvider::ItemPointer> items() const { return m_log.read(m_items); }
    // Identifiers of the items, in order.
    std::vector<std::string> ids() const {
        std::vector<std::string> ids;
        for (const auto& item : items()) ids.push_back(item->itemIdentifier().rawValue());
        return ids;
    }
    std::optional<FileProvider::Page> nextPage() const { return m_log.read(m_nextPage); }
    std::optional<FileProvider::Error> error() const { return m_log.read(m_error); }

private:
    ObserverLog m_log;
    std::vector<FileProvider::ItemPointer> m_items;
    std::optional<FileProvider::Page> m_nextPage;
    std::optional<FileProvider::Error> m_error;
};

// The calls a change observer received, in order.
class RecordingChangeObserver final : public FileProvider::ChangeObserver {
public:
    void didUpdate(std::vector<FileProvider::ItemPointer> items) override {
        m_log.call("didUpdate", [&] {
            for (const auto& item : items) m_updated.push_back(item->itemIdentifier().rawValue());
        });
    }
    void didDeleteItems(std::vector<FileProvider::ItemIdentifier> identifiers) override {
        m_log.call("didDeleteItems", [&] {
            for (const auto& identifier : identifiers) m_deleted.push_back(identifier.rawValue());
        });
    }
    void finishEnumeratingChanges(FileProvider::SyncAnchor anchor, bool moreComing) override {
        m_log.finish("finishEnumeratingChanges", [&] {
            m_anchor = std::move(anchor);
            m_moreComing = moreComing;
        });
    }
    void finishEnumeratingWithError(FileProvider::Error error) override {
        m_log.finish("finishEnumeratingWithError", [&] { m_error = std::move(error); });
    }

    void wait() { m_log.wait(); }
    std::vector<std::string> calls() const { return m_log.calls(); }
    std::vector<std::string> updated() const { return m_log.read(m_updated); }
    std::vector<std::string> deleted() const { return m_log.read(m_deleted); }
    std::optional<FileProvider::SyncAnchor> anchor() const { return m_log.read(m_anchor); }
    bool moreComing() const { return m_log.read(m_moreComing); }
    std::optional<FileProvider::Error> error() const { return m_log.read(m_error); }

private:
    ObserverLog m_log;
    std::vector<std::string> m_updated;
    std::vector<std::string> m_deleted;
    std::optional<FileProvider::SyncAnchor> m_anchor;
    bool m_moreComing = false;
    std::optional<FileProvider::Error> m_error;
};

class FileProviderHarness {
public:
    FileProviderHarness()
        : m_runtime("TIDORA_RUNTIME_DIR", agent.socket().parent_path().c_str()),
          m_home("HOME", agent.home().str().c_str()) {
        token = cloud.issueToken();
        answerSession(session());
        m_extension = drive::makeExtension(domain);
    }
    // The extension goes first: its destructor lets its jobs finish while the fakes still answer.
    ~FileProviderHarness() { m_extension.reset(); }

    FileProviderHarness(const FileProviderHarness&) = delete;
    FileProviderHarness& operator=(const FileProviderHarness&) = delete;

    // ---- the fakes -----------------------------------------------------------------------------

    FakeCloud cloud;
    FakeAgent agent;
    std::string token;
    const FileProvider::Domain domain{.identifier = "tddrive", .displayName = "tdDrive"};

    // The session the agent hands out by default.
    CloudSession session() const {
        return CloudSession{
            .serviceURL = cloud.baseURL(), .token = token, .deviceName = "Test Mac"};
    }
    void answerSession(const CloudSession& given) {
        agent.reply("cloudSession", BMResult::CloudSession{given});
    }
    void failSession(const BMError& error) { agent.fail("cloudSession", error); }

    // The agent's cloudSession calls since the harness started or resetCounts().
    std::size_t agentCalls() const { return sessionCalls() - m_agentCallsBefore; }
    // Starts the agent's and the service's counts afresh.
    void resetCounts() {
        cloud.clearRequests();
        m_agentCallsBefore = sessionCalls();
    }
    // A client of the fake service with the signed-in token, to arrange the store as another
    // device would (its requests are logged too: clear them afterwards).
    CloudAPI api() const {
        return CloudAPI(cloud.baseURL(), token, std::make_shared<const HttpSession>());
    }

    // Requests of one endpoint ("GET /v1/items/{id}") so far.
    std::size_t requests(const std::string& endpoint) const {
        return cloud.requests(endpoint).size();
    }
    // The targets (path and query) of one endpoint's requests, in order of arrival.
    std::vector<std::string> targets(const std::string& name) const {
        std::vector<std::string> seen;
        for (const auto& request : cloud.requests(name)) seen.push_back(request.target);
        return seen;
    }
    // Every request's endpoint, in order of arrival.
    std::vector<std::string> endpoints() const {
        std::vector<std::string> names;
        for (const auto& request : cloud.requests()) names.push_back(request.endpoint);
        return names;
    }

    FileProvider::ReplicatedExtension& extension() { return *m_extension; }
    // Destroys the extension (its queued jobs run first).
    void dropExtension() { m_extension.reset(); }

    // ---- calls, each from a thread of its own --------------------------------------------------

    Pending<ItemOutcome> startItem(const FileProvider::ItemIdentifier& identifier) {
        return start<ItemOutcome>([&](auto done) {
            return m_extension->item(
                identifier, {},
                [done](FileProvider::ItemPointer item, std::optional<FileProvider::Error> error) {
                    done(ItemOutcome{std::move(item), std::move(error)});
                });
        });
    }
    ItemOutcome item(const FileProvider::ItemIdentifier& identifier) {
        return startItem(identifier).wait();
    }

    Pending<ContentsOutcome> startFetch(
        const FileProvider::ItemIdentifier& identifier,
        const std::optional<FileProvider::ItemVersion>& version = std::nullopt) {
        return start<ContentsOutcome>([&](auto done) {
            return m_extension->fetchContents(
                identifier, version, {},
                [done](std::optional<std::filesystem::path> url, FileProvider::ItemPointer item,
                       std::optional<FileProvider::Error> error) {
                    done(ContentsOutcome{std::move(url), std::move(item), std::move(error)});
                });
        });
    }
    ContentsOutcome fetchContents(
        const FileProvider::ItemIdentifier& identifier,
        const std::optional<FileProvider::ItemVersion>& version = std::nullopt) {
        return startFetch(identifier, version).wait();
    }

    Pending<ChangeOutcome> startCreate(FileProvider::ItemPointer itemTemplate,
                                       FileProvider::ItemFields fields,
                                       const std::optional<std::filesystem::path>& contents,
                                       FileProvider::CreateItemOptions options = {}) {
        return start<ChangeOutcome>([&](auto done) {
            return m_extension->createItem(itemTemplate, fields, contents, options, {},
                                           changeHandler(done));
        });
    }
    ChangeOutcome createItem(FileProvider::ItemPointer itemTemplate,
                             FileProvider::ItemFields fields,
                             const std::optional<std::filesystem::path>& contents,
                             FileProvider::CreateItemOptions options = {}) {
        return startCreate(std::move(itemTemplate), fields, contents, options).wait();
    }

    Pending<ChangeOutcome> startModify(FileProvider::ItemPointer item,
                                       const FileProvider::ItemVersion& baseVersion,
                                       FileProvider::ItemFields changedFields,
                                       const std::optional<std::filesystem::path>& contents,
                                       FileProvider::ModifyItemOptions options = {}) {
        return start<ChangeOutcome>([&](auto done) {
            return m_extension->modifyItem(item, baseVersion, changedFields, contents, options, {},
                                           changeHandler(done));
        });
    }
    ChangeOutcome modifyItem(FileProvider::ItemPointer item,
                             const FileProvider::ItemVersion& baseVersion,
                             FileProvider::ItemFields changedFields,
                             const std::optional<std::filesystem::path>& contents,
                             FileProvider::ModifyItemOptions options = {}) {
        return startModify(std::move(item), baseVersion, changedFields, contents, options).wait();
    }

    Pending<DeletionOutcome> startDelete(const FileProvider::ItemIdentifier& identifier,
                                         const FileProvider::ItemVersion& baseVersion,
                                         FileProvider::DeleteItemOptions options = {}) {
        return start<DeletionOutcome>([&](auto done) {
            return m_extension->deleteItem(identifier, baseVersion, options, {},
                                           [done](std::optional<FileProvider::Error> error) {
                                               done(DeletionOutcome{std::move(error)});
                                           });
        });
    }
    DeletionOutcome deleteItem(const FileProvider::ItemIdentifier& identifier,
                               const FileProvider::ItemVersion& baseVersion,
                               FileProvider::DeleteItemOptions options = {}) {
        return startDelete(identifier, baseVersion, options).wait();
    }

    // An enumerator of the container, asked for from a thread of its own.
    FileProvider::EnumeratorPointer enumerator(const FileProvider::ItemIdentifier& container) {
        FileProvider::EnumeratorPointer made;
        std::thread([&] { made = m_extension->enumerator(container, {}); }).join();
        return made;
    }
    // One page, asked for from a thread of its own; the observer once it has finished.
    std::shared_ptr<RecordingEnumerationObserver> enumerateItems(
        const FileProvider::EnumeratorPointer& enumerator, const FileProvider::Page& page) {
        auto observer = std::make_shared<RecordingEnumerationObserver>();
        std::thread([&] { enumerator->enumerateItems(observer, page); }).join();
        observer->wait();
        return observer;
    }
    std::shared_ptr<RecordingChangeObserver> enumerateChanges(
        const FileProvider::EnumeratorPointer& enumerator, const FileProvider::SyncAnchor& anchor) {
        auto observer = std::make_shared<RecordingChangeObserver>();
        std::thread([&] { enumerator->enumerateChanges(observer, anchor); }).join();
        observer->wait();
        return observer;
    }
    std::optional<FileProvider::SyncAnchor> currentSyncAnchor(
        const FileProvider::EnumeratorPointer& enumerator) {
        auto completion = std::make_shared<Completion<std::optional<FileProvider::SyncAnchor>>>();
        std::thread([&] {
            enumerator->currentSyncAnchor(
                [completion](std::optional<FileProvider::SyncAnchor> anchor) {
                    completion->complete(std::move(anchor));
                });
        }).join();
        return completion->wait();
    }

    // A local file holding `bytes`, for the contents of a creation or modification.
    std::filesystem::path contentsFile(const std::string& name, const std::string& bytes) {
        const auto path = m_files.path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

private:
    std::size_t sessionCalls() const {
        std::size_t count = 0;
        for (const auto& name : agent.methods()) count += name == "cloudSession" ? 1 : 0;
        return count;
    }

    template <class Outcome, class Call>
    Pending<Outcome> start(Call call) {
        auto completion = std::make_shared<Completion<Outcome>>();
        FileProvider::ProgressPointer progress;
        std::thread([&] {
            progress =
                call([completion](Outcome outcome) { completion->complete(std::move(outcome)); });
        }).join();
        return {std::move(progress), std::move(completion)};
    }
    template <class Done>
    static FileProvider::ReplicatedExtension::ChangeHandler changeHandler(Done done) {
        return [done](FileProvider::ItemPointer item, FileProvider::ItemFields fields, bool fetch,
                      std::optional<FileProvider::Error> error) {
            done(ChangeOutcome{std::move(item), fields, fetch, std::move(error)});
        };
    }

    ScopedEnv m_runtime;
    ScopedEnv m_home;
    TempDir m_files;
    std::unique_ptr<FileProvider::ReplicatedExtension> m_extension;
    std::size_t m_agentCallsBefore = 0;
};

}  // namespace tidora::testing
