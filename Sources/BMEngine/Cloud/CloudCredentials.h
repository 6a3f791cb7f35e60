#pragma once
// The signed-in session of the agent's cloud service (the bearer token and the account and device
// names the service gave at sign-in), and where it is kept between runs: the store interface with
// its Keychain, file and memory implementations. Only the cloud service reads or writes a store.
// The token is a secret: no store logs anything.

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "BMCoding/Coder.h"
#include "BMPlatform/Keychain.h"

namespace tidora {

struct CloudCredentials {
    std::string token;
    std::string email;
    std::string userID;
    std::string deviceID;
    std::string deviceName;
    // The service address the token was issued by; absent in records written before it was kept,
    // which then belong to the built-in address.
    std::optional<std::string> serviceURL{};

    friend bool operator==(const CloudCredentials&, const CloudCredentials&) = default;

    static constexpr auto codingFields() {
        return FieldList{field("token", &CloudCredentials::token),
                         field("email", &CloudCredentials::email),
                         field("userID", &CloudCredentials::userID),
                         field("deviceID", &CloudCredentials::deviceID),
                         field("deviceName", &CloudCredentials::deviceName),
                         field("serviceURL", &CloudCredentials::serviceURL)};
    }

    // The stored form: compact JSON with the record's keys. Throws EncodingError (text that is
    // not UTF-8).
    std::string stored() const;
    // A stored form read back; none when it is not a JSON object, lacks a key or has a value that
    // is not a string.
    static std::optional<CloudCredentials> fromStored(std::string_view bytes);
};

// A store refused a session; what() is the sentence shown to the user.
class CredentialStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the session is kept. load() never fails (whatever cannot be read is no session); save()
// replaces the stored record, or deletes it for none, and throws CredentialStoreError (or the
// encoding's error) when a record cannot be stored; deleting never fails. The Keychain and file
// stores do no locking: the cloud service calls them one call at a time.
class CloudCredentialStore {
public:
    virtual ~CloudCredentialStore() = default;
    virtual std::optional<CloudCredentials> load() const = 0;
    virtual void save(const std::optional<CloudCredentials>& credentials) = 0;
};

// One Keychain item. A save deletes the item first, so a refused add leaves nothing stored.
class KeychainCredentialStore final : public CloudCredentialStore {
public:
    KeychainCredentialStore(Keychain keychain, std::string service, std::string account)
        : m_keychain(std::move(keychain)),
          m_service(std::move(service)),
          m_account(std::move(account)) {}
    std::optional<CloudCredentials> load() const override;
    // Refused add: "Could not save the tdDrive session in the Keychain (<status>)".
    void save(const std::optional<CloudCredentials>& credentials) override;

private:
    Keychain m_keychain;
    std::string m_service;
    std::string m_account;
};

// A JSON file of mode 0600 (development builds), replaced whole through a temporary file.
class FileCredentialStore final : public CloudCredentialStore {
public:
    explicit FileCredentialStore(std::string path) : m_path(std::move(path)) {}
    const std::string& path() const { return m_path; }
    std::optional<CloudCredentials> load() const override;
    // Refused write: "Could not save the tdDrive session (<system reason>)".
    void save(const std::optional<CloudCredentials>& credentials) override;

private:
    std::string m_path;
};

// In memory only; load and save may be called from any thread.
class MemoryCredentialStore final : public CloudCredentialStore {
public:
    explicit MemoryCredentialStore(std::optional<CloudCredentials> value = std::nullopt)
        : m_value(std::move(value)) {}
    std::optional<CloudCredentials> load() const override;
    void save(const std::optional<CloudCredentials>& credentials) override;

private:
    mutable std::mutex m_mutex;
    std::optional<CloudCredentials> m_value;
};

}  // namespace tidora
