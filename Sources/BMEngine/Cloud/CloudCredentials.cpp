/*
 * Turns a session into its stored JSON text and back, and keeps that text in the Keychain, in a
 * private file or in memory. Each load reads the raw text and hands it to fromStored, so an
 * unreadable record comes back as no session. Each save of none only deletes, and a refused write
 * throws CredentialStoreError.
 */
#include "BMEngine/Cloud/CloudCredentials.h"

#include <unistd.h>

#include <cerrno>

#include "BMCoding/BMCoding.h"
#include "BMPlatform/PrivateFile.h"
#include "BMPlatform/SystemError.h"

namespace tidora {

std::string CloudCredentials::stored() const { return BMCoding::encoder(false).encode(*this); }

std::optional<CloudCredentials> CloudCredentials::fromStored(std::string_view bytes) {
    try {
        // Any decoding error, such as a missing key, yields none rather than failing the load.
        return BMCoding::decoder().decode<CloudCredentials>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<CloudCredentials> KeychainCredentialStore::load() const {
    std::string data;
    // Any Keychain status other than success, including a missing item, is read as no session.
    if (m_keychain.copyMatching(m_service, m_account, data) != Keychain::success)
        return std::nullopt;
    return CloudCredentials::fromStored(data);
}

void KeychainCredentialStore::save(const std::optional<CloudCredentials>& credentials) {
    // Whatever the delete answers, the add below decides.
    m_keychain.deleteItems(m_service, m_account);
    if (!credentials) return;
    const std::int32_t status = m_keychain.addItem(m_service, m_account, credentials->stored());
    if (status != Keychain::success) {
        throw CredentialStoreError("Could not save the tdDrive session in the Keychain (" +
                                   std::to_string(status) + ")");
    }
}

std::optional<CloudCredentials> FileCredentialStore::load() const {
    const std::optional<std::string> bytes = PrivateFile::read(m_path);
    if (!bytes) return std::nullopt;
    return CloudCredentials::fromStored(*bytes);
}

void FileCredentialStore::save(const std::optional<CloudCredentials>& credentials) {
    if (!credentials) {
        ::unlink(m_path.c_str());
        return;
    }
    const int error = PrivateFile::write(m_path, credentials->stored(), PrivateFile::Replace::yes);
    if (error != 0)
        throw CredentialStoreError("Could not save the tdDrive session (" + errnoText(error) + ")");
}

std::optional<CloudCredentials> MemoryCredentialStore::load() const {
    const std::lock_guard lock(m_mutex);
    return m_value;
}

void MemoryCredentialStore::save(const std::optional<CloudCredentials>& credentials) {
    const std::lock_guard lock(m_mutex);
    m_value = credentials;
}

}  // namespace tidora
