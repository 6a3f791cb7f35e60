/*
 * Wraps an OpenSSL EVP digest context. A factory picks the algorithm and initializes the context,
 * update feeds it bytes, and hex finalizes it and renders the result through hexOf. The context is
 * owned by a unique_ptr whose Free deleter releases it.
 */
#include "BMCoding/Digest.h"

#include <openssl/evp.h>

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
    EVP_DigestFinal_ex(m_context.get(), digest, &length);
    return hexOf(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string Digest::hexOf(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        // High nibble first: the byte 0xA7 becomes "a7".
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

void Digest::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

}  // namespace tidora
