#include "shared/trust_anchors.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <climits>

// The bundle is pulled in by the assembler so that a 200 KiB file costs no compile time.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global veltrin_trust_anchors_begin\n"
    "veltrin_trust_anchors_begin:\n"
    ".incbin \"" TRUST_ANCHORS_FILE
    "\"\n"
    ".global veltrin_trust_anchors_end\n"
    "veltrin_trust_anchors_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char veltrin_trust_anchors_begin[];
extern "C" const char veltrin_trust_anchors_end[];

namespace veltrin_lib::shared {
namespace {

std::atomic<std::size_t> parses{0};

X509_STORE* parse_store() {
  parses.fetch_add(1, std::memory_order_relaxed);
  auto pem = trust_anchors_pem();
  if (pem.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return nullptr;
  STACK_OF(X509_INFO)* entries = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (entries == nullptr) return nullptr;
  X509_STORE* store = X509_STORE_new();
  int added = 0;
  for (int i = 0; store != nullptr && i < sk_X509_INFO_num(entries); ++i) {
    X509_INFO* entry = sk_X509_INFO_value(entries, i);
    if (entry->x509 != nullptr && X509_STORE_add_cert(store, entry->x509) == 1) ++added;
  }
  sk_X509_INFO_pop_free(entries, X509_INFO_free);
  if (store == nullptr || added == 0) {
    X509_STORE_free(store);
    return nullptr;
  }
  // The same chain-building flags the transport sets on a store it fills itself.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

}  // namespace

std::string_view trust_anchors_pem() {
  return {veltrin_trust_anchors_begin,
          static_cast<std::size_t>(veltrin_trust_anchors_end - veltrin_trust_anchors_begin)};
}

x509_store_st* trust_anchor_store() {
  // Never freed: connections may verify against it until the process ends.
  static X509_STORE* const store = parse_store();
  return store;
}

std::size_t trust_anchor_parse_count() { return parses.load(std::memory_order_relaxed); }

}  // namespace veltrin_lib::shared
