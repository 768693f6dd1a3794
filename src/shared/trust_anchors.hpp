#pragma once
#include <cstddef>
#include <string_view>

// OpenSSL's X509_STORE, named here so that this header needs no OpenSSL include.
struct x509_store_st;

namespace veltrin_lib::shared {
// The PEM root set compiled into the executable; the only certificates any client trusts.
std::string_view trust_anchors_pem();

// The root set parsed into one certificate store, built on first use and kept for the whole
// process; every TLS connection of every client verifies against it. Null when the set holds
// no certificate.
x509_store_st* trust_anchor_store();

// How often the root set has been parsed in this process (at most once).
std::size_t trust_anchor_parse_count();
}  // namespace veltrin_lib::shared
