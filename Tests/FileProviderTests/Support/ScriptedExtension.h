#pragma once
// A replicated extension over a Backing, for the host's tests: it answers as the drive extension
// does (identifiers are the backing's ids, versions its content tag and version number, a content
// upload based on an old version leaves a conflict copy), records every call, and lets a test
// script failures, hold calls to answer them by hand, or answer twice.

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FileProvider/ReplicatedExtension.h"
#include "FileProviderTests/Support/Backing.h"

namespace tidora::FileProvider::testing {

enum class CallKind { item, fetch, create, modify, delete_, list, changes, anchor };

// A call held for the test.
struct HeldCall {
    CallKind kind;
    std::string description;
    // Answers as the extension would (the backing does the work), or fails with the error.
    std::function<void(std::optional<Error>)> run;
};

class ScriptedExtension final : public ReplicatedExtension {
public:
    explicit ScriptedExtension(Backing& backing) : m_backing(backing) {}

    void invalidate() override {}
    ProgressPointer item(const ItemIdentifier& identifier, const Request&,
                         ItemHandler completion) override;
    ProgressPointer fetchContents(const ItemIdentifier& identifier,
                                  const std::optional<ItemVersion>& version, const Request&,
                                  ContentsHandler completion) override;
    ProgressPointer createItem(ItemPointer itemTemplate, ItemFields fields,
                               const std::optional<std::filesystem::path>& contents,
                               CreateItemOptions options, const Request& request,
                               ChangeHandler completion) override;
    ProgressPointer modifyItem(ItemPointer item, const ItemVersion& baseVersion,
                               ItemFields changedFields,
                               const std::optional<std::filesystem::path>& contents,
                               ModifyItemOptions options, const Request& request,
                               ChangeHandler completion) override;
    ProgressPointer deleteItem(const ItemIdentifier& identifier, const ItemVersion& baseVersion,
                               DeleteItemOptions options, const Request&,
                               DeletionHandler completion) override;
    EnumeratorPointer enumerator(const ItemIdentifier& container, const Request&) override;

    // ---- script ---------------------------------------------------------------------------
    // The next `times` calls of that kind fail with `error`.
    void failNext(CallKind kind, Error error, int times = 1);
    // Calls of that kind wait for the test (takeHeld) until release.
    void hold(CallKind kind);
    void release(CallKind kind);
    // Waits (at most 30 s) for a held call and takes it; nothing when none came.
    std::optional<HeldCall> takeHeld();
    // Fetches write the first `bytes` bytes of the file, name it through their progress, and hold
    // the rest as a call of kind fetch for the test: running it writes the rest and answers, or
    // fails (the file removed). Nothing: fetches answer whole.
    void streamFetches(std::optional<std::int64_t> bytes);
    // Every answer is given twice.
    void answerTwice(bool twice);
    // Where fetched files are written.
    void setTemporaryDirectory(std::filesystem::path folder);
    void setPageSize(std::int64_t size);

    // "create a.txt", "modify a.txt contents", "delete i3", "list root", "changes", "anchor",
    // "fetch i3", "item i3", in the order made.
    std::vector<std::string> calls() const;
    // Waits (at most 30 s) until `count` calls starting with `prefix` were made.
    bool waitForCalls(const std::string& prefix, long count);
    // For each creation in order: whether it said the item may already exist.
    std::vector<bool> creationOptions() const;
    // Each creation and modification as it was asked: the item template, the contents file's
    // status then (when one was given), and the digest the host gave for it.
    struct Asked {
        ItemPointer item;
        std::optional<struct stat> contents;
        std::optional<std::string> contentsSHA256;
    };
    std::vector<Asked> asked() const;

    // The answer to a change: its item, or its error.
    struct Answer {
        ItemPointer item;
        bool fetchContents = false;
        std::optional<Error> error;
    };

private:
    friend class ScriptedEnumerator;
    void dispatch(CallKind kind, std::string description,
                  std::function<void(std::optional<Error>)> run);
    int deliveries() const;
    void remember(const ItemPointer& item, const std::optional<std::filesystem::path>& contents,
                  const Request& request);
    // Cuts the fetched file after `first` bytes and holds the rest for the test.
    void streamRest(const std::filesystem::path& target, std::int64_t first, ItemPointer item,
                    const ProgressPointer& progress, const ContentsHandler& completion);
    Answer create(const Item& itemTemplate, const std::optional<std::filesystem::path>& contents);
    Answer modify(const Item& item, const ItemVersion& baseVersion, ItemFields fields,
                  const std::optional<std::filesystem::path>& contents);

    Backing& m_backing;
    mutable std::mutex m_mutex;
    std::condition_variable m_heldChanged;
    std::vector<std::string> m_calls;
    std::vector<bool> m_creationOptions;
    std::vector<Asked> m_asked;
    std::condition_variable m_callsChanged;
    std::map<CallKind, std::deque<Error>> m_failures;
    std::map<CallKind, bool> m_holding;
    std::deque<HeldCall> m_held;
    bool m_twice = false;
    std::filesystem::path m_temporary = "/tmp";
    std::int64_t m_pageSize = 100;
    int m_fetches = 0;
    std::optional<std::int64_t> m_streamed;
};

// An error of the File Provider domain for a backing failure.
Error providerError(const BackingError& error);

}  // namespace tidora::FileProvider::testing
