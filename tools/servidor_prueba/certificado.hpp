#pragma once
// Self-signed (or locally signed) server certificates made at run time, for test servers.

#include <filesystem>
#include <string>

namespace brimharrow {

struct Certificado {
    std::filesystem::path pem;   // the certificate, followed by its issuer's when it has one
    std::filesystem::path clave; // the private key (PEM, owner-only permissions)
    std::string huella;          // SHA-256 of the certificate's DER, 64 lowercase hex digits
};

struct PedidoCertificado {
    std::string nombre = "127.0.0.1";    // common name and subject alternative name (IP or DNS)
    bool caducado = false;               // validity ended yesterday
    bool autoridad = false;              // may sign other certificates
    const Certificado* emisor = nullptr; // the signer; none: self-signed
};

// Makes a fresh P-256 key and certificate and writes both into `carpeta` (which must exist).
// Throws std::runtime_error when OpenSSL or the disk fails.
Certificado certificadoNuevo(const std::filesystem::path& carpeta, const PedidoCertificado& pedido = {});

// SHA-256 of the DER of the first certificate in a PEM file, lowercase hex. Throws when unreadable.
std::string huellaPem(const std::filesystem::path& pem);

} // namespace brimharrow
