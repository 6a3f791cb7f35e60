/*
 * Drives the file provider extension built by drive::makeExtension against a FakeCloud and a
 * FakeAgent, and turns its callbacks into values a test can wait on. Each call into the extension
 * is made from a thread of its own that is joined at once, so it never runs on the test's thread.
 * Completions that arrive later land in a shared Completion and are read with wait(). Enumeration
 * results go to recording observers, whose wait() blocks until a finish call. Agent and request
 * counts run from the last resetCounts().
 */
#include "Support/FileProviderHarness.h"

#include <fstream>
#include <thread>

#include "BMCloud/CloudAPI.h"
#include "BMCloud/HttpSession.h"
#include "BMProtocol/BMResult.h"
#include "Support/FakeAgent.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"
#include "tdDrive/tdDrive.h"

namespace tidora::testing {

namespace {

// Calls `call` from a thread of its own with a handler that completes the returned completion.
template <class Outcome, class Call>
Pending<Outcome> start(Call call) {
    // The completion is shared with the handler because the extension may call the handler after
    // start returns, even after the thread below has ended.
    auto completion = std::make_shared<Completion<Outcome>>();
    FileProvider::ProgressPointer progress;
    // The thread captures `progress` and `call` by reference. The join before the return keeps
    // both alive while the thread runs.
    std::thread([&] {
        progress =
            call([completion](Outcome outcome) { completion->complete(std::move(outcome)); });
    }).join();
    // Pending pairs the progress the call returned with the completion. The blocking forms below
    // call its wait() to get the outcome.
    return {std::move(progress), std::move(completion)};
}

template <class Done>
FileProvider::ReplicatedExtension::ChangeHandler changeHandler(Done done) {
    // Packs the four handler arguments into one ChangeOutcome, so createItem and modifyItem share
    // one Pending type.
    return [done](FileProvider::ItemPointer item, FileProvider::ItemFields fields, bool fetch,
                  std::optional<FileProvider::Error> error) {
        done(ChangeOutcome{std::move(item), fields, fetch, std::move(error)});
    };
}

}  // namespace

// Blocks until the count equals `value` exactly, so a count that skips past `value` never wakes
// it. The handler takes the lock before notifying, so a change that lands between the predicate
// check and the wait still wakes this thread. After the wait the handler is cleared, so later
// changes no longer notify.
void waitForCount(const FileProvider::ProgressPointer& progress, std::int64_t value) {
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

// ---- TemplateItem ------------------------------------------------------------------------------

FileProvider::ItemIdentifier TemplateItem::itemIdentifier() const { return identifier; }
FileProvider::ItemIdentifier TemplateItem::parentItemIdentifier() const { return parent; }
std::string TemplateItem::filename() const { return name; }
FileProvider::ItemVersion TemplateItem::itemVersion() const { return version; }
std::optional<FileProvider::ContentType> TemplateItem::contentType() const { return type; }
std::optional<std::int64_t> TemplateItem::documentSize() const { return size; }
std::optional<Date> TemplateItem::creationDate() const { return created; }
std::optional<Date> TemplateItem::contentModificationDate() const { return modified; }
FileProvider::FileSystemFlags TemplateItem::fileSystemFlags() const { return flags; }

// Copies the template into a new shared item, so later edits to this TemplateItem don't reach
// items already handed out.
FileProvider::ItemPointer TemplateItem::pointer() const {
    return std::make_shared<const TemplateItem>(*this);
}

// ---- the recording observers -------------------------------------------------------------------

void ObserverLog::wait() {
    // Returns once any finish call has been logged. Through the predicate, a finish that came
    // before wait() makes it return at once.
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_finishes > 0; });
}

std::vector<std::string> ObserverLog::calls() const { return read(m_calls); }

void RecordingEnumerationObserver::didEnumerate(std::vector<FileProvider::ItemPointer> items) {
    // Batches are appended in the order they arrive, so items() lists every batch's items one
    // after the other.
    m_log.call("didEnumerate", [&] {
        for (auto& item : items) m_items.push_back(std::move(item));
    });
}
void RecordingEnumerationObserver::finishEnumerating(std::optional<FileProvider::Page> nextPage) {
    // Storing the next page as a finish is what releases wait().
    m_log.finish("finishEnumerating", [&] { m_nextPage = std::move(nextPage); });
}
void RecordingEnumerationObserver::finishEnumeratingWithError(FileProvider::Error error) {
    m_log.finish("finishEnumeratingWithError", [&] { m_error = std::move(error); });
}

void RecordingEnumerationObserver::wait() { m_log.wait(); }
std::vector<std::string> RecordingEnumerationObserver::calls() const { return m_log.calls(); }
std::vector<FileProvider::ItemPointer> RecordingEnumerationObserver::items() const {
    return m_log.read(m_items);
}
// Raw identifiers of every received item, in arrival order. items() copies them out first.
std::vector<std::string> RecordingEnumerationObserver::ids() const {
    std::vector<std::string> ids;
    for (const auto& item : items()) ids.push_back(item->itemIdentifier().rawValue());
    return ids;
}
std::optional<FileProvider::Page> RecordingEnumerationObserver::nextPage() const {
    return m_log.read(m_nextPage);
}
std::optional<FileProvider::Error> RecordingEnumerationObserver::error() const {
    return m_log.read(m_error);
}

void RecordingChangeObserver::didUpdate(std::vector<FileProvider::ItemPointer> items) {
    m_log.call("didUpdate", [&] {
        // Only the identifiers of updated items are kept, not the items themselves.
        for (const auto& item : items) m_updated.push_back(item->itemIdentifier().rawValue());
    });
}
void RecordingChangeObserver::didDeleteItems(
    std::vector<FileProvider::ItemIdentifier> identifiers) {
    m_log.call("didDeleteItems", [&] {
        for (const auto& identifier : identifiers) m_deleted.push_back(identifier.rawValue());
    });
}
void RecordingChangeObserver::finishEnumeratingChanges(FileProvider::SyncAnchor anchor,
                                                       bool moreComing) {
    m_log.finish("finishEnumeratingChanges", [&] {
        m_anchor = std::move(anchor);
        m_moreComing = moreComing;
    });
}
void RecordingChangeObserver::finishEnumeratingWithError(FileProvider::Error error) {
    m_log.finish("finishEnumeratingWithError", [&] { m_error = std::move(error); });
}

void RecordingChangeObserver::wait() { m_log.wait(); }
std::vector<std::string> RecordingChangeObserver::calls() const { return m_log.calls(); }
std::vector<std::string> RecordingChangeObserver::updated() const { return m_log.read(m_updated); }
std::vector<std::string> RecordingChangeObserver::deleted() const { return m_log.read(m_deleted); }
std::optional<FileProvider::SyncAnchor> RecordingChangeObserver::anchor() const {
    return m_log.read(m_anchor);
}
bool RecordingChangeObserver::moreComing() const { return m_log.read(m_moreComing); }
std::optional<FileProvider::Error> RecordingChangeObserver::error() const {
    return m_log.read(m_error);
}

// ---- the harness -------------------------------------------------------------------------------

struct FileProviderHarness::Surroundings {
    // Members are built in order. The agent comes first so both ScopedEnv can take paths from it,
    // and they are destroyed before it, restoring the variables while the agent still exists.
    FakeAgent agent;
    ScopedEnv runtime{"TIDORA_RUNTIME_DIR", agent.socket().parent_path().c_str()};
    ScopedEnv home{"HOME", agent.home().str().c_str()};
    TempDir files;
};

FileProviderHarness::FileProviderHarness() : m_surroundings(std::make_unique<Surroundings>()) {
    // The token and the agent's cloudSession answer are set before the extension is made, so any
    // session request from it already finds an answer.
    token = cloud.issueToken();
    answerSession(session());
    m_extension = drive::makeExtension(domain);
}

// The extension is released in the destructor body, which runs before any member is destroyed, so
// it never outlives the cloud or the surroundings.
FileProviderHarness::~FileProviderHarness() { m_extension.reset(); }

CloudSession FileProviderHarness::session() const {
    return CloudSession{.serviceURL = cloud.baseURL(), .token = token, .deviceName = "Test Mac"};
}
void FileProviderHarness::answerSession(const CloudSession& given) {
    m_surroundings->agent.reply("cloudSession", BMResult::CloudSession{given});
}
void FileProviderHarness::failSession(const BMError& error) {
    m_surroundings->agent.fail("cloudSession", error);
}

// Counts cloudSession calls since the last resetCounts(). With 5 in the agent's list and 3
// recorded at reset, it gives 2.
std::size_t FileProviderHarness::agentCalls() const { return sessionCalls() - m_agentCallsBefore; }
void FileProviderHarness::resetCounts() {
    // Clears the cloud's request log and records the current session count, so requests() and
    // agentCalls() both start again from zero.
    cloud.clearRequests();
    m_agentCallsBefore = sessionCalls();
}
CloudAPI FileProviderHarness::api() const {
    return CloudAPI(cloud.baseURL(), token, std::make_shared<const HttpSession>());
}

std::size_t FileProviderHarness::requests(const std::string& endpoint) const {
    return cloud.requests(endpoint).size();
}
// The targets of the logged requests for `name`, in log order.
std::vector<std::string> FileProviderHarness::targets(const std::string& name) const {
    std::vector<std::string> seen;
    for (const auto& request : cloud.requests(name)) seen.push_back(request.target);
    return seen;
}
std::vector<std::string> FileProviderHarness::endpoints() const {
    std::vector<std::string> names;
    for (const auto& request : cloud.requests()) names.push_back(request.endpoint);
    return names;
}

// `identifier` is captured by reference, which works because start joins its thread before
// returning.
Pending<ItemOutcome> FileProviderHarness::startItem(
    const FileProvider::ItemIdentifier& identifier) {
    return start<ItemOutcome>([&](auto done) {
        return m_extension->item(
            identifier, {},
            [done](FileProvider::ItemPointer item, std::optional<FileProvider::Error> error) {
                done(ItemOutcome{std::move(item), std::move(error)});
            });
    });
}
// Same call as startItem, but blocks until the extension's handler has run.
ItemOutcome FileProviderHarness::item(const FileProvider::ItemIdentifier& identifier) {
    return startItem(identifier).wait();
}

Pending<ContentsOutcome> FileProviderHarness::startFetch(
    const FileProvider::ItemIdentifier& identifier,
    const std::optional<FileProvider::ItemVersion>& version) {
    return start<ContentsOutcome>([&](auto done) {
        return m_extension->fetchContents(
            identifier, version, {},
            [done](std::optional<std::filesystem::path> url, FileProvider::ItemPointer item,
                   std::optional<FileProvider::Error> error) {
                done(ContentsOutcome{std::move(url), std::move(item), std::move(error)});
            });
    });
}
ContentsOutcome FileProviderHarness::fetchContents(
    const FileProvider::ItemIdentifier& identifier,
    const std::optional<FileProvider::ItemVersion>& version) {
    return startFetch(identifier, version).wait();
}

Pending<ChangeOutcome> FileProviderHarness::startCreate(
    FileProvider::ItemPointer itemTemplate, FileProvider::ItemFields fields,
    const std::optional<std::filesystem::path>& contents, FileProvider::CreateItemOptions options,
    FileProvider::Request request) {
    // The template, fields, contents and options are passed through unchanged. changeHandler packs
    // the extension's reply into a ChangeOutcome.
    return start<ChangeOutcome>([&](auto done) {
        return m_extension->createItem(itemTemplate, fields, contents, options, request,
                                       changeHandler(done));
    });
}
ChangeOutcome FileProviderHarness::createItem(FileProvider::ItemPointer itemTemplate,
                                              FileProvider::ItemFields fields,
                                              const std::optional<std::filesystem::path>& contents,
                                              FileProvider::CreateItemOptions options,
                                              FileProvider::Request request) {
    return startCreate(std::move(itemTemplate), fields, contents, options, std::move(request))
        .wait();
}

Pending<ChangeOutcome> FileProviderHarness::startModify(
    FileProvider::ItemPointer item, const FileProvider::ItemVersion& baseVersion,
    FileProvider::ItemFields changedFields, const std::optional<std::filesystem::path>& contents,
    FileProvider::ModifyItemOptions options, FileProvider::Request request) {
    // baseVersion is handed to the extension as given, so a test can pass a stale version to
    // provoke a conflict.
    return start<ChangeOutcome>([&](auto done) {
        return m_extension->modifyItem(item, baseVersion, changedFields, contents, options, request,
                                       changeHandler(done));
    });
}
ChangeOutcome FileProviderHarness::modifyItem(FileProvider::ItemPointer item,
                                              const FileProvider::ItemVersion& baseVersion,
                                              FileProvider::ItemFields changedFields,
                                              const std::optional<std::filesystem::path>& contents,
                                              FileProvider::ModifyItemOptions options,
                                              FileProvider::Request request) {
    return startModify(std::move(item), baseVersion, changedFields, contents, options,
                       std::move(request))
        .wait();
}

Pending<DeletionOutcome> FileProviderHarness::startDelete(
    const FileProvider::ItemIdentifier& identifier, const FileProvider::ItemVersion& baseVersion,
    FileProvider::DeleteItemOptions options) {
    return start<DeletionOutcome>([&](auto done) {
        // The request argument is left empty here, unlike create and modify, which take theirs
        // from the caller.
        return m_extension->deleteItem(identifier, baseVersion, options, {},
                                       [done](std::optional<FileProvider::Error> error) {
                                           done(DeletionOutcome{std::move(error)});
                                       });
    });
}
DeletionOutcome FileProviderHarness::deleteItem(const FileProvider::ItemIdentifier& identifier,
                                                const FileProvider::ItemVersion& baseVersion,
                                                FileProvider::DeleteItemOptions options) {
    return startDelete(identifier, baseVersion, options).wait();
}

FileProvider::EnumeratorPointer FileProviderHarness::enumerator(
    const FileProvider::ItemIdentifier& container) {
    FileProvider::EnumeratorPointer made;
    // Made on its own thread like every other extension call.
    std::thread([&] { made = m_extension->enumerator(container, {}); }).join();
    return made;
}
std::shared_ptr<RecordingEnumerationObserver> FileProviderHarness::enumerateItems(
    const FileProvider::EnumeratorPointer& enumerator, const FileProvider::Page& page) {
    auto observer = std::make_shared<RecordingEnumerationObserver>();
    // enumerateItems may return before it reports. observer->wait() then blocks until a finish
    // call, so the returned observer is complete.
    std::thread([&] { enumerator->enumerateItems(observer, page); }).join();
    observer->wait();
    return observer;
}
std::shared_ptr<RecordingChangeObserver> FileProviderHarness::enumerateChanges(
    const FileProvider::EnumeratorPointer& enumerator, const FileProvider::SyncAnchor& anchor) {
    auto observer = std::make_shared<RecordingChangeObserver>();
    // As for items, the wait means the returned observer already holds the anchor or the error.
    std::thread([&] { enumerator->enumerateChanges(observer, anchor); }).join();
    observer->wait();
    return observer;
}
std::optional<FileProvider::SyncAnchor> FileProviderHarness::currentSyncAnchor(
    const FileProvider::EnumeratorPointer& enumerator) {
    // The anchor may arrive after the thread ends, so it goes through a shared Completion and is
    // read by wait().
    auto completion = std::make_shared<Completion<std::optional<FileProvider::SyncAnchor>>>();
    std::thread([&] {
        enumerator->currentSyncAnchor([completion](std::optional<FileProvider::SyncAnchor> anchor) {
            completion->complete(std::move(anchor));
        });
    }).join();
    return completion->wait();
}

std::filesystem::path FileProviderHarness::contentsFile(const std::string& name,
                                                        const std::string& bytes) {
    const auto path = m_surroundings->files.path() / name;
    std::filesystem::create_directories(path.parent_path());
    // Parent directories are created first, so names with slashes work. The temporary stream
    // writes the bytes raw, replacing any file of that name, and closes at the end of the
    // statement, before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Scans the agent's whole method list and counts only the cloudSession entries.
std::size_t FileProviderHarness::sessionCalls() const {
    std::size_t count = 0;
    for (const auto& name : m_surroundings->agent.methods())
        count += name == "cloudSession" ? 1 : 0;
    return count;
}

}  // namespace tidora::testing
