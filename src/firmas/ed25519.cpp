/*
 * Wraps OpenSSL's key, signing and verifying calls in value types that hold only Ed25519 keys.
 * Text enters through deHex, dePem or firmaDeHex, which give no value for input they reject, so
 * the later methods can rely on the key type and the sizes. A public key is kept as its raw bytes
 * and rebuilt as an OpenSSL object when needed, while a private key stays inside OpenSSL's object,
 * shared between copies. Checking reports failure as false, whereas signing throws.
 */
#include "firmas/ed25519.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "registros/huella.hpp"

namespace brimharrow::firmas {

namespace {

// A read-only BIO over the caller's text, which is not copied: the text must outlive this object.
struct Bio {
    BIO* b;
    explicit Bio(std::string_view texto) : b(BIO_new_mem_buf(texto.data(), static_cast<int>(texto.size()))) {}
    ~Bio() { BIO_free(b); }
};

// The context is null when allocation fails, so users test `c` first; freeing null does nothing.
struct Contexto {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    ~Contexto() { EVP_MD_CTX_free(c); }
};

// Takes ownership of `p`. A null from a failed OpenSSL call is fine: the result tests false and
// EVP_PKEY_free ignores it.
std::shared_ptr<EVP_PKEY> propia(EVP_PKEY* p) {
    return std::shared_ptr<EVP_PKEY>(p, EVP_PKEY_free);
}

// Lowercase hex only, as every digest text of the launcher: an upper-case key would not come back as
// the same text.
template <std::size_t N> std::optional<std::array<unsigned char, N>> bytesDe(std::string_view texto) {
    auto valor = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Checking the length first keeps both digit reads below within the text.
    if (texto.size() != 2 * N) return std::nullopt;
    std::array<unsigned char, N> r{};
    for (std::size_t i = 0; i < N; ++i) {
        const int alto = valor(texto[2 * i]), bajo = valor(texto[2 * i + 1]);
        if (alto < 0 || bajo < 0) return std::nullopt;
        // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
        r[i] = static_cast<unsigned char>(alto * 16 + bajo);
    }
    return r;
}

std::optional<BytesClave> bytesPublicos(EVP_PKEY* p) {
    if (!p || EVP_PKEY_get_id(p) != EVP_PKEY_ED25519) return std::nullopt;
    BytesClave b{};
    // `n` goes in as the room available and comes back as the bytes written, hence the second
    // comparison.
    std::size_t n = b.size();
    if (EVP_PKEY_get_raw_public_key(p, b.data(), &n) != 1 || n != b.size()) return std::nullopt;
    return b;
}

} // namespace

std::optional<ClavePublica> ClavePublica::deHex(std::string_view texto) {
    auto b = bytesDe<32>(texto);
    if (!b) return std::nullopt;
    return ClavePublica(*b);
}

std::optional<ClavePublica> ClavePublica::dePem(std::string_view pem) {
    Bio bio(pem);
    if (!bio.b) return std::nullopt;
    // The reader returns null when it finds no usable block, and bytesPublicos turns that into no
    // value.
    const auto p = propia(PEM_read_bio_PUBKEY(bio.b, nullptr, nullptr, nullptr));
    auto b = bytesPublicos(p.get());
    if (!b) return std::nullopt;
    return ClavePublica(*b);
}

std::string ClavePublica::hex() const {
    return brimharrow::hex(bytes_.data(), bytes_.size());
}

std::string ClavePublica::pem() const {
    const auto p =
        propia(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_.data(), bytes_.size()));
    BIO* bio = BIO_new(BIO_s_mem());
    std::string r;
    if (p && bio && PEM_write_bio_PUBKEY(bio, p.get()) == 1) {
        char* datos = nullptr;
        // `datos` points into the BIO's own buffer, so the text must be copied before BIO_free. If
        // any step fails, the result stays empty.
        const long n = BIO_get_mem_data(bio, &datos);
        if (n > 0) r.assign(datos, static_cast<std::size_t>(n));
    }
    BIO_free(bio);
    return r;
}

bool ClavePublica::verifica(std::string_view datos, const BytesFirma& firma) const {
    // The check returns 1 only for a match, 0 for a mismatch and possibly a negative value for an
    // error; comparing with 1 makes both of the latter false.
    const auto p =
        propia(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_.data(), bytes_.size()));
    Contexto ctx;
    // Ed25519 hashes the message itself: no digest is named, and the message goes in one piece.
    return p && ctx.c && EVP_DigestVerifyInit(ctx.c, nullptr, nullptr, nullptr, p.get()) == 1 &&
           EVP_DigestVerify(ctx.c, firma.data(), firma.size(),
                            reinterpret_cast<const unsigned char*>(datos.data()), datos.size()) == 1;
}

std::optional<ClavePrivada> ClavePrivada::dePem(std::string_view pem) {
    Bio bio(pem);
    if (!bio.b) return std::nullopt;
    auto p = propia(PEM_read_bio_PrivateKey(bio.b, nullptr, nullptr, nullptr));
    // The PEM reader accepts other algorithms too, so the type is tested here; firmar depends on
    // it, since it names no digest and expects 64 bytes.
    if (!p || EVP_PKEY_get_id(p.get()) != EVP_PKEY_ED25519) return std::nullopt;
    return ClavePrivada(std::move(p));
}

ClavePublica ClavePrivada::publica() const {
    auto b = bytesPublicos(clave_.get());
    if (!b) throw std::runtime_error("ed25519: no public key");
    // Goes through hex because the byte constructor is private to ClavePublica. The 32 bytes
    // become 64 lowercase digits, which deHex accepts, so the dereference has a value.
    return *ClavePublica::deHex(brimharrow::hex(b->data(), b->size()));
}

BytesFirma ClavePrivada::firmar(std::string_view datos) const {
    Contexto ctx;
    BytesFirma firma{};
    // Holds the buffer size on entry and the signature length afterwards; anything but 64 counts
    // as a failure.
    std::size_t n = firma.size();
    if (!ctx.c || EVP_DigestSignInit(ctx.c, nullptr, nullptr, nullptr, clave_.get()) != 1 ||
        EVP_DigestSign(ctx.c, firma.data(), &n, reinterpret_cast<const unsigned char*>(datos.data()),
                       datos.size()) != 1 ||
        n != firma.size())
        throw std::runtime_error("ed25519: signing failed");
    return firma;
}

std::optional<BytesFirma> firmaDeHex(std::string_view texto) {
    return bytesDe<64>(texto);
}

std::string hexDeFirma(const BytesFirma& firma) {
    return hex(firma.data(), firma.size());
}

} // namespace brimharrow::firmas
