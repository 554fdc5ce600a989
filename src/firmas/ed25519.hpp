#pragma once
// Ed25519 keys and signatures through OpenSSL: the publisher signs the release's documents with a
// private key, the launcher checks them against the public keys it trusts. Keys are read as OpenSSL
// writes them (`openssl genpkey -algorithm ed25519`, `openssl pkey -pubout`); a public key also goes
// about as the 64 lowercase hex digits of its 32 bytes, and a signature as the 128 of its 64.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace brimharrow::firmas {

using BytesClave = std::array<unsigned char, 32>;
using BytesFirma = std::array<unsigned char, 64>;

class ClavePublica {
  public:
    // The 64 lowercase hex digits of a key's 32 bytes; none for any other text.
    static std::optional<ClavePublica> deHex(std::string_view texto);
    // A PEM "PUBLIC KEY" block holding an Ed25519 key; none for anything else (another algorithm
    // above all). Text around the block is ignored.
    static std::optional<ClavePublica> dePem(std::string_view pem);

    const BytesClave& bytes() const { return bytes_; }
    std::string hex() const;
    // The PEM "PUBLIC KEY" block of the key, as `openssl pkey -pubout` writes it.
    std::string pem() const;

    // Whether `firma` is this key's signature of exactly `datos`. Never throws.
    bool verifica(std::string_view datos, const BytesFirma& firma) const;

    bool operator==(const ClavePublica&) const = default;

  private:
    explicit ClavePublica(const BytesClave& b) : bytes_(b) {}
    BytesClave bytes_{};
};

class ClavePrivada {
  public:
    // A PEM "PRIVATE KEY" block holding an Ed25519 key (unencrypted PKCS#8, as `openssl genpkey
    // -algorithm ed25519` writes it); none for anything else.
    static std::optional<ClavePrivada> dePem(std::string_view pem);

    ClavePublica publica() const;
    // The signature of exactly `datos`. Throws std::runtime_error when OpenSSL cannot sign.
    BytesFirma firmar(std::string_view datos) const;

  private:
    explicit ClavePrivada(std::shared_ptr<evp_pkey_st> p) : clave_(std::move(p)) {}
    std::shared_ptr<evp_pkey_st> clave_;
};

// A signature as the 128 lowercase hex digits of its 64 bytes; none for any other text.
std::optional<BytesFirma> firmaDeHex(std::string_view texto);
std::string hexDeFirma(const BytesFirma& firma);

} // namespace brimharrow::firmas
