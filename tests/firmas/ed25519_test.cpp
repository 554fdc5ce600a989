#include "firmas/ed25519.hpp"

#include <gtest/gtest.h>

#include "apoyo/claves.hpp"

namespace brimharrow::firmas {
namespace {

// RFC 8032, section 7.1, TEST 2: a one-byte message.
constexpr const char* kSecreta = "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
constexpr const char* kPublica = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
constexpr const char* kFirma = "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                               "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";

TEST(Ed25519, FirmaYVerificaComoDiceElRfc) {
    const auto privada = ClavePrivada::dePem(prueba::pemPrivadaDe(kSecreta));
    ASSERT_TRUE(privada);
    EXPECT_EQ(privada->publica().hex(), kPublica);
    EXPECT_EQ(hexDeFirma(privada->firmar("\x72")), kFirma) << "Ed25519 signatures are deterministic";

    const auto publica = ClavePublica::deHex(kPublica);
    ASSERT_TRUE(publica);
    const auto firma = firmaDeHex(kFirma);
    ASSERT_TRUE(firma);
    EXPECT_TRUE(publica->verifica("\x72", *firma));
    EXPECT_FALSE(publica->verifica("\x73", *firma)) << "another message";
    auto otra = *firma;
    otra[10] ^= 1;
    EXPECT_FALSE(publica->verifica("\x72", otra)) << "another signature";
}

TEST(Ed25519, LasClavesVanYVienenEnPemYHex) {
    const std::string pem = prueba::pemPrivadaNueva();
    const auto privada = ClavePrivada::dePem(pem);
    ASSERT_TRUE(privada);
    const ClavePublica publica = privada->publica();
    EXPECT_EQ(ClavePublica::dePem(prueba::pemPublicaDe(pem)), publica);
    EXPECT_EQ(ClavePublica::dePem(publica.pem()), publica);
    EXPECT_EQ(ClavePublica::deHex(publica.hex()), publica);
    EXPECT_TRUE(publica.verifica("datos", privada->firmar("datos")));
}

TEST(Ed25519, LoQueNoEsUnaClaveEd25519NoSeLee) {
    // An RSA key as OpenSSL writes it, cut short: a PEM block, but no Ed25519 key.
    const std::string rsa = "-----BEGIN PRIVATE KEY-----\nMIIBVAIBADANBgkqhkiG9w0BAQEFAASCAT4wggE6AgEAAkEA\n"
                            "-----END PRIVATE KEY-----\n";
    for (const std::string& texto : {std::string(), std::string("no es una clave"), rsa,
                                     prueba::pemPublicaDe(prueba::pemPrivadaNueva())})
        EXPECT_FALSE(ClavePrivada::dePem(texto)) << texto;
    EXPECT_FALSE(ClavePublica::dePem(prueba::pemPrivadaNueva())) << "a private key is not a public one";
    for (const char* hex : {"", "3d40", "3D4017C3E843895A92B70AA74D1B7EBC9C982CCF2EC4968CC0CD55F12AF4660C",
                            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660g"})
        EXPECT_FALSE(ClavePublica::deHex(hex)) << hex;
    EXPECT_FALSE(firmaDeHex(std::string(kFirma).substr(2)));
}

} // namespace
} // namespace brimharrow::firmas
