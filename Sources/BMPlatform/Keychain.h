#pragma once
// The stand-in for the platform keychain's generic passwords: one file per (service, account),
// mode 0600, in a folder of mode 0700 given at construction (the agent's is its data folder +
// "/Keychain"). Items are written whole through a temporary file and a rename, and read without
// following links. Each operation reports a signed 32-bit status as the platform keychain does.
//
// It cannot do what the platform keychain does beyond that: the bytes are not encrypted at rest;
// the file mode and the folder mode are the only protection, as for any file of the user.
//
// A Keychain is a value; copies name the same folder. Its operations may be called from any
// thread; two writers of the same item race as two keychain clients would (the add of the second
// finds a duplicate).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tidora {

class Keychain {
public:
    // The statuses this stand-in reports.
    static constexpr std::int32_t success = 0;
    static constexpr std::int32_t itemNotFound = -25300;
    static constexpr std::int32_t duplicateItem = -25299;
    // The folder or an item could not be read or written.
    static constexpr std::int32_t ioError = -36;

    enum class Operation { copyMatching, deleteItems, addItem };
    // Tests make an operation fail: a status returned here is the operation's answer, and the
    // operation then touches nothing. None lets it run.
    using FailureHook = std::function<std::optional<std::int32_t>(Operation)>;

    // Touches nothing; the folder is made (0700, with missing parents) by the first add.
    explicit Keychain(std::string folder, FailureHook failure = {});

    const std::string& folder() const { return m_folder; }

    // The item's data into `data`: success, itemNotFound, or ioError.
    std::int32_t copyMatching(const std::string& service, const std::string& account,
                              std::string& data) const;
    // Removes the item: success, itemNotFound, or ioError.
    std::int32_t deleteItems(const std::string& service, const std::string& account) const;
    // Adds the item: success, duplicateItem when it exists already, or ioError.
    std::int32_t addItem(const std::string& service, const std::string& account,
                         std::string_view data) const;

    // The file name of an item: service and account, each with every byte outside [A-Za-z0-9._-]
    // written as %XX, joined by "@".
    static std::string itemName(const std::string& service, const std::string& account);

private:
    std::optional<std::int32_t> injected(Operation operation) const;

    std::string m_folder;
    FailureHook m_failure;
};

}  // namespace tidora
