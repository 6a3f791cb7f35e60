#pragma once
// The identifier of an item as the File Provider layer passes it between the host and an
// extension: an extension's own text for its items, and three fixed identifiers for the
// containers every domain has.

#include <compare>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace tidora::FileProvider {

class ItemIdentifier {
public:
    explicit ItemIdentifier(std::string rawValue) : m_raw(std::move(rawValue)) {}

    // The top folder of the domain: the mount point.
    static ItemIdentifier rootContainer() {
        return ItemIdentifier("NSFileProviderRootContainerItemIdentifier");
    }
    // The domain's trash. The host never shows it: deleting through the mount deletes.
    static ItemIdentifier trashContainer() {
        return ItemIdentifier("NSFileProviderTrashContainerItemIdentifier");
    }
    // Every item the host keeps: the container whose changes the host follows.
    static ItemIdentifier workingSet() {
        return ItemIdentifier("NSFileProviderWorkingSetContainerItemIdentifier");
    }

    const std::string& rawValue() const { return m_raw; }

    friend auto operator<=>(const ItemIdentifier&, const ItemIdentifier&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ItemIdentifier& id) {
        return out << id.m_raw;
    }

private:
    std::string m_raw;
};

}  // namespace tidora::FileProvider

template <>
struct std::hash<tidora::FileProvider::ItemIdentifier> {
    std::size_t operator()(const tidora::FileProvider::ItemIdentifier& id) const noexcept {
        return std::hash<std::string>()(id.rawValue());
    }
};
