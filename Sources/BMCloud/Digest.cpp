/*
 * Wraps an OpenSSL digest context owned through a custom deleter. A Digest is made for SHA-256 or
 * MD5 and fed bytes with update; hex then finalises it into hexadecimal text.
 */
#include "BMCloud/Digest.h"

#include <openssl/evp.h>

#include "BMCloud/CloudTransfers.h"

namespace tidora {

Digest::Digest(const evp_md_st* kind) : m_context(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(m_context.get(), kind, nullptr);
}

Digest Digest::sha256() { return Digest(EVP_sha256()); }
Digest Digest::md5() { return Digest(EVP_md5()); }

void Digest::update(std::string_view bytes) {
    EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size());
}

std::string Digest::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalising ends the context's use, so hex must be the last call on a Digest.
    EVP_DigestFinal_ex(m_context.get(), digest, &length);
    return CloudTransfers::hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

void Digest::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

}  // namespace tidora
