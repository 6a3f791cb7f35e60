#pragma once
// A running SHA-256 or MD5 over OpenSSL's EVP, finished as lower-case hexadecimal: the one way the
// system hashes bytes (the transfers, the drive's host, the fake service of the tests).

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;
struct evp_md_st;

namespace tidora {

class Digest {
public:
    static Digest sha256();
    static Digest md5();

    void update(std::string_view bytes);
    // The digest of everything fed so far; the digest cannot be fed afterwards.
    std::string hex();
    // Two lower-case hexadecimal digits per byte.
    static std::string hexOf(std::string_view bytes);

private:
    explicit Digest(const evp_md_st* kind);
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_context;
};

}  // namespace tidora
