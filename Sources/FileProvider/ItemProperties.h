#pragma once
// The value types an item is described with: its version pair, what the host may do with it, its
// permission flags, and the set of fields a change touches. The bit values are the ones the drive
// extension reports (capabilities 3 and 47, flags 6 and 7).

#include <string>

#include "FileProvider/OptionSet.h"

namespace tidora::FileProvider {

// Two opaque byte strings: the content half changes exactly when the contents change, the
// metadata half when anything about the item changes.
struct ItemVersion {
    std::string contentVersion;
    std::string metadataVersion;

    friend bool operator==(const ItemVersion&, const ItemVersion&) = default;
};

struct ItemCapabilities : OptionSet<ItemCapabilities> {
    using OptionSet::OptionSet;
    static const ItemCapabilities allowsReading;
    static const ItemCapabilities allowsWriting;
    static const ItemCapabilities allowsReparenting;
    static const ItemCapabilities allowsRenaming;
    static const ItemCapabilities allowsTrashing;
    static const ItemCapabilities allowsDeleting;
    static const ItemCapabilities allowsEvicting;
    static const ItemCapabilities allowsExcludingFromSync;
    // For folders, the same bits as reading and writing.
    static const ItemCapabilities allowsContentEnumerating;
    static const ItemCapabilities allowsAddingSubItems;
};
inline constexpr ItemCapabilities ItemCapabilities::allowsReading{1};
inline constexpr ItemCapabilities ItemCapabilities::allowsWriting{2};
inline constexpr ItemCapabilities ItemCapabilities::allowsReparenting{4};
inline constexpr ItemCapabilities ItemCapabilities::allowsRenaming{8};
inline constexpr ItemCapabilities ItemCapabilities::allowsTrashing{16};
inline constexpr ItemCapabilities ItemCapabilities::allowsDeleting{32};
inline constexpr ItemCapabilities ItemCapabilities::allowsEvicting{64};
inline constexpr ItemCapabilities ItemCapabilities::allowsExcludingFromSync{128};
inline constexpr ItemCapabilities ItemCapabilities::allowsContentEnumerating{1};
inline constexpr ItemCapabilities ItemCapabilities::allowsAddingSubItems{2};

struct FileSystemFlags : OptionSet<FileSystemFlags> {
    using OptionSet::OptionSet;
    static const FileSystemFlags userExecutable;
    static const FileSystemFlags userReadable;
    static const FileSystemFlags userWritable;
    static const FileSystemFlags hidden;
    static const FileSystemFlags pathExtensionHidden;
};
inline constexpr FileSystemFlags FileSystemFlags::userExecutable{1};
inline constexpr FileSystemFlags FileSystemFlags::userReadable{2};
inline constexpr FileSystemFlags FileSystemFlags::userWritable{4};
inline constexpr FileSystemFlags FileSystemFlags::hidden{8};
inline constexpr FileSystemFlags FileSystemFlags::pathExtensionHidden{16};

// The fields of an item that a creation or modification sets.
struct ItemFields : OptionSet<ItemFields> {
    using OptionSet::OptionSet;
    static const ItemFields contents;
    static const ItemFields filename;
    static const ItemFields parentItemIdentifier;
    static const ItemFields lastUsedDate;
    static const ItemFields tagData;
    static const ItemFields favoriteRank;
    static const ItemFields creationDate;
    static const ItemFields contentModificationDate;
    static const ItemFields fileSystemFlags;
    static const ItemFields extendedAttributes;
    static const ItemFields typeAndCreator;
};
inline constexpr ItemFields ItemFields::contents{1 << 0};
inline constexpr ItemFields ItemFields::filename{1 << 1};
inline constexpr ItemFields ItemFields::parentItemIdentifier{1 << 2};
inline constexpr ItemFields ItemFields::lastUsedDate{1 << 3};
inline constexpr ItemFields ItemFields::tagData{1 << 4};
inline constexpr ItemFields ItemFields::favoriteRank{1 << 5};
inline constexpr ItemFields ItemFields::creationDate{1 << 6};
inline constexpr ItemFields ItemFields::contentModificationDate{1 << 7};
inline constexpr ItemFields ItemFields::fileSystemFlags{1 << 8};
inline constexpr ItemFields ItemFields::extendedAttributes{1 << 9};
inline constexpr ItemFields ItemFields::typeAndCreator{1 << 10};

}  // namespace tidora::FileProvider
