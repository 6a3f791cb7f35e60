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
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BMProtocol/BMError.h"
#include "BMProtocol/Cloud.h"
#include "FileProvider/Enumerator.h"
#include "FileProvider/Error.h"
#include "FileProvider/Item.h"
#include "FileProvider/ReplicatedExtension.h"
#include "Support/FakeCloud/FakeCloud.h"

namespace tidora {
class CloudAPI;
}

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
void waitForCount(const FileProvider::ProgressPointer& progress, std::int64_t value);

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

    FileProvider::ItemIdentifier itemIdentifier() const override;
    FileProvider::ItemIdentifier parentItemIdentifier() const override;
    std::string filename() const override;
    FileProvider::ItemVersion itemVersion() const override;
    std::optional<FileProvider::ContentType> contentType() const override;
    std::optional<std::int64_t> documentSize() const override;
    std::optional<Date> creationDate() const override;
    std::optional<Date> contentModificationDate() const override;
    FileProvider::FileSystemFlags fileSystemFlags() const override;

    FileProvider::ItemPointer pointer() const;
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
    void wait();
    // A copy of a value recorded under the lock.
    template <class T>
    T read(const T& value) const {
        std::lock_guard lock(m_mutex);
        return value;
    }
    std::vector<std::string> calls() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    int m_finishes = 0;
    std::vector<std::string> m_calls;
};

// The calls an enumeration observer received, in order.
class RecordingEnumerationObserver final : public FileProvider::EnumerationObserver {
public:
    void didEnumerate(std::vector<FileProvider::ItemPointer> items) override;
    void finishEnumerating(std::optional<FileProvider::Page> nextPage) override;
    void finishEnumeratingWithError(FileProvider::Error error) override;

    void wait();
    std::vector<std::string> calls() const;
    std::vector<FileProvider::ItemPointer> items() const;
    // Identifiers of the items, in order.
    std::vector<std::string> ids() const;
    std::optional<FileProvider::Page> nextPage() const;
    std::optional<FileProvider::Error> error() const;

private:
    ObserverLog m_log;
    std::vector<FileProvider::ItemPointer> m_items;
    std::optional<FileProvider::Page> m_nextPage;
    std::optional<FileProvider::Error> m_error;
};

// The calls a change observer received, in order.
class RecordingChangeObserver final : public FileProvider::ChangeObserver {
public:
    void didUpdate(std::vector<FileProvider::ItemPointer> items) override;
    void didDeleteItems(std::vector<FileProvider::ItemIdentifier> identifiers) override;
    void finishEnumeratingChanges(FileProvider::SyncAnchor anchor, bool moreComing) override;
    void finishEnumeratingWithError(FileProvider::Error error) override;

    void wait();
    std::vector<std::string> calls() const;
    std::vector<std::string> updated() const;
    std::vector<std::string> deleted() const;
    std::optional<FileProvider::SyncAnchor> anchor() const;
    bool moreComing() const;
    std::optional<FileProvider::Error> error() const;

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
    FileProviderHarness();
    // The extension goes first: its destructor lets its jobs finish while the fakes still answer.
    ~FileProviderHarness();

    FileProviderHarness(const FileProviderHarness&) = delete;
    FileProviderHarness& operator=(const FileProviderHarness&) = delete;

    // ---- the fakes -----------------------------------------------------------------------------

    FakeCloud cloud;
    std::string token;
    const FileProvider::Domain domain{.identifier = "tddrive", .displayName = "tdDrive"};

    // The session the agent hands out by default.
    CloudSession session() const;
    void answerSession(const CloudSession& given);
    void failSession(const BMError& error);

    // The agent's cloudSession calls since the harness started or resetCounts().
    std::size_t agentCalls() const;
    // Starts the agent's and the service's counts afresh.
    void resetCounts();
    // A client of the fake service with the signed-in token, to arrange the store as another
    // device would (its requests are logged too: clear them afterwards).
    CloudAPI api() const;

    // Requests of one endpoint ("GET /v1/items/{id}") so far.
    std::size_t requests(const std::string& endpoint) const;
    // The targets (path and query) of one endpoint's requests, in order of arrival.
    std::vector<std::string> targets(const std::string& name) const;
    // Every request's endpoint, in order of arrival.
    std::vector<std::string> endpoints() const;

    FileProvider::ReplicatedExtension& extension() { return *m_extension; }
    // Destroys the extension (its queued jobs run first).
    void dropExtension() { m_extension.reset(); }

    // ---- calls, each from a thread of its own --------------------------------------------------

    Pending<ItemOutcome> startItem(const FileProvider::ItemIdentifier& identifier);
    ItemOutcome item(const FileProvider::ItemIdentifier& identifier);

    Pending<ContentsOutcome> startFetch(
        const FileProvider::ItemIdentifier& identifier,
        const std::optional<FileProvider::ItemVersion>& version = std::nullopt);
    ContentsOutcome fetchContents(
        const FileProvider::ItemIdentifier& identifier,
        const std::optional<FileProvider::ItemVersion>& version = std::nullopt);

    Pending<ChangeOutcome> startCreate(FileProvider::ItemPointer itemTemplate,
                                       FileProvider::ItemFields fields,
                                       const std::optional<std::filesystem::path>& contents,
                                       FileProvider::CreateItemOptions options = {},
                                       FileProvider::Request request = {});
    ChangeOutcome createItem(FileProvider::ItemPointer itemTemplate,
                             FileProvider::ItemFields fields,
                             const std::optional<std::filesystem::path>& contents,
                             FileProvider::CreateItemOptions options = {},
                             FileProvider::Request request = {});

    Pending<ChangeOutcome> startModify(FileProvider::ItemPointer item,
                                       const FileProvider::ItemVersion& baseVersion,
                                       FileProvider::ItemFields changedFields,
                                       const std::optional<std::filesystem::path>& contents,
                                       FileProvider::ModifyItemOptions options = {},
                                       FileProvider::Request request = {});
    ChangeOutcome modifyItem(FileProvider::ItemPointer item,
                             const FileProvider::ItemVersion& baseVersion,
                             FileProvider::ItemFields changedFields,
                             const std::optional<std::filesystem::path>& contents,
                             FileProvider::ModifyItemOptions options = {},
                             FileProvider::Request request = {});

    Pending<DeletionOutcome> startDelete(const FileProvider::ItemIdentifier& identifier,
                                         const FileProvider::ItemVersion& baseVersion,
                                         FileProvider::DeleteItemOptions options = {});
    DeletionOutcome deleteItem(const FileProvider::ItemIdentifier& identifier,
                               const FileProvider::ItemVersion& baseVersion,
                               FileProvider::DeleteItemOptions options = {});

    // An enumerator of the container, asked for from a thread of its own.
    FileProvider::EnumeratorPointer enumerator(const FileProvider::ItemIdentifier& container);
    // One page, asked for from a thread of its own; the observer once it has finished.
    std::shared_ptr<RecordingEnumerationObserver> enumerateItems(
        const FileProvider::EnumeratorPointer& enumerator, const FileProvider::Page& page);
    std::shared_ptr<RecordingChangeObserver> enumerateChanges(
        const FileProvider::EnumeratorPointer& enumerator, const FileProvider::SyncAnchor& anchor);
    std::optional<FileProvider::SyncAnchor> currentSyncAnchor(
        const FileProvider::EnumeratorPointer& enumerator);

    // A local file holding `bytes`, for the contents of a creation or modification.
    std::filesystem::path contentsFile(const std::string& name, const std::string& bytes);

private:
    std::size_t sessionCalls() const;

    // The fake agent, this user's runtime folder and home pointed at it, and a folder for contents
    // files.
    struct Surroundings;
    std::unique_ptr<Surroundings> m_surroundings;
    std::unique_ptr<FileProvider::ReplicatedExtension> m_extension;
    std::size_t m_agentCallsBefore = 0;
};

}  // namespace tidora::testing
