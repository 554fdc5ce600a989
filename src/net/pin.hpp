#pragma once
// The certificate pin shared by the launcher's HTTPS clients.

#include <curl/curl.h>

#include <string>

namespace brimharrow {

// Makes `easy` accept exactly the server whose leaf certificate's DER hashes (SHA-256, lowercase hex)
// to `*huella`; chain, host name and validity dates are not looked at. An empty pin refuses every
// server. The decision is taken during the TLS handshake, before any request byte is sent.
// `huella` must outlive every connection the handle opens.
void fijarPin(CURL* easy, const std::string* huella);

} // namespace brimharrow
