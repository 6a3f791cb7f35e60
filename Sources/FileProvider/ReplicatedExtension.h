#pragma once
// What the host calls on an extension: the platform's replicated-extension protocol. The host
// makes one extension object per domain through the factory the extension's program registers
// (see ExtensionMain.h) and calls these operations from its own threads.
//
// Contract for an extension: every operation returns at once with a progress object and calls its
// completion handler exactly once, from any thread, possibly before returning. The host wraps each
// handler: a second call is logged as a fault and dropped, and a call that shows no progress for
// 120 s is given up (the host cancels its progress and treats it as failed).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FileProvider/Domain.h"
#include "FileProvider/Enumerator.h"
#include "FileProvider/Error.h"
#include "FileProvider/Item.h"
#include "FileProvider/OptionSet.h"
#include "FileProvider/Progress.h"

namespace tidora::FileProvider {

// Who asks. Beside that, this host tells what it already knows of the contents it hands over.
struct Request {
    // The SHA-256 (lower-case hexadecimal) of the contents handed to createItem or modifyItem,
    // when the host worked it out while the file was written; none: the extension reads the file
    // for it. A hint: what relies on it checks it against the bytes.
    std::optional<std::string> contentsSHA256{};
};

struct CreateItemOptions : OptionSet<CreateItemOptions> {
    using OptionSet::OptionSet;
    // The item may exist already: an earlier attempt may have created it before its answer was
    // lost.
    static const CreateItemOptions mayAlreadyExist;
};
inline constexpr CreateItemOptions CreateItemOptions::mayAlreadyExist{1};

struct ModifyItemOptions : OptionSet<ModifyItemOptions> {
    using OptionSet::OptionSet;
    static const ModifyItemOptions mayAlreadyExist;
};
inline constexpr ModifyItemOptions ModifyItemOptions::mayAlreadyExist{1};

struct DeleteItemOptions : OptionSet<DeleteItemOptions> {
    using OptionSet::OptionSet;
    static const DeleteItemOptions recursive;
};
inline constexpr DeleteItemOptions DeleteItemOptions::recursive{1};

class ReplicatedExtension {
public:
    // An item, or an error.
    using ItemHandler = std::function<void(ItemPointer, std::optional<Error>)>;
    // A file the host takes over and the item it holds, or an error.
    using ContentsHandler = std::function<void(std::optional<std::filesystem::path>, ItemPointer,
                                               std::optional<Error>)>;
    // The item as it now stands, the fields still to be sent later, whether the host must fetch
    // the contents again; or an error.
    using ChangeHandler = std::function<void(ItemPointer, ItemFields, bool, std::optional<Error>)>;
    using DeletionHandler = std::function<void(std::optional<Error>)>;

    virtual ~ReplicatedExtension() = default;

    // The host is done with the extension.
    virtual void invalidate() = 0;

    virtual ProgressPointer item(const ItemIdentifier& identifier, const Request& request,
                                 ItemHandler completion) = 0;

    // Downloads the contents into a file of the extension's naming, preferably inside the domain's
    // temporary directory (Manager::temporaryDirectory), and hands that file over.
    virtual ProgressPointer fetchContents(const ItemIdentifier& identifier,
                                          const std::optional<ItemVersion>& version,
                                          const Request& request, ContentsHandler completion) = 0;

    // `contents` is the file holding a new file's bytes; the extension only reads it.
    virtual ProgressPointer createItem(ItemPointer itemTemplate, ItemFields fields,
                                       const std::optional<std::filesystem::path>& contents,
                                       CreateItemOptions options, const Request& request,
                                       ChangeHandler completion) = 0;

    virtual ProgressPointer modifyItem(ItemPointer item, const ItemVersion& baseVersion,
                                       ItemFields changedFields,
                                       const std::optional<std::filesystem::path>& contents,
                                       ModifyItemOptions options, const Request& request,
                                       ChangeHandler completion) = 0;

    virtual ProgressPointer deleteItem(const ItemIdentifier& identifier,
                                       const ItemVersion& baseVersion, DeleteItemOptions options,
                                       const Request& request, DeletionHandler completion) = 0;

    // An enumerator of the container (a folder, the root, the trash or the working set). Throws
    // Error when the extension cannot make one.
    virtual EnumeratorPointer enumerator(const ItemIdentifier& container,
                                         const Request& request) = 0;
};

// Makes the extension object for a domain, as the platform's init(domain:) does.
using ExtensionFactory = std::function<std::unique_ptr<ReplicatedExtension>(const Domain&)>;

}  // namespace tidora::FileProvider
