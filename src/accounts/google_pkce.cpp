/*
 * Makes the text values of a sign-in with OpenSSL: random bytes and a SHA-256 digest both pass
 * through the one base64url encoder.
 */
#include "accounts/google_pkce.hpp"

#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace brimharrow::google {

std::string base64url(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // appends: 32 bytes need 4 * 11 + 1 = 45.
    std::string texto(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(texto.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The returned length leaves out the NUL, so 32 bytes give 44 characters, and 43 once the
    // single "=" is dropped.
    texto.resize(static_cast<std::size_t>(n));
    while (!texto.empty() && texto.back() == '=')
        texto.pop_back();
    for (char& c : texto) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return texto;
}

std::optional<std::string> aleatorio(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    if (RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) return std::nullopt;
    return base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
}

std::string desafio(std::string_view verificador) {
    unsigned char digesto[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verificador.data()), verificador.size(), digesto);
    return base64url(std::string_view(reinterpret_cast<const char*>(digesto), sizeof digesto));
}

} // namespace brimharrow::google
