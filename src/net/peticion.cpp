/*
 * Takes the short name shown in failures from a URL, with libcurl splitting and decoding it.
 */
#include "net/peticion.hpp"

#include <curl/curl.h>

namespace brimharrow {

std::string nombreEnUrl(const std::string& url) {
    std::string ruta;
    CURLU* u = curl_url();
    char* p = nullptr;
    if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PATH, &p, CURLU_URLDECODE) == CURLUE_OK)
        ruta = p;
    curl_free(p);
    curl_url_cleanup(u);
    // "/a/b/" gives "b"; a lone "/" stays, and a URL that does not parse gives "".
    while (ruta.size() > 1 && ruta.back() == '/')
        ruta.pop_back();
    auto barra = ruta.rfind('/');
    return ruta.size() > 1 && barra != std::string::npos ? ruta.substr(barra + 1) : ruta;
}

} // namespace brimharrow
