#include "shared/trust_anchors.hpp"

// The bundle is pulled in by the assembler so that a 200 KiB file costs no compile time.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global veltrin_trust_anchors_begin\n"
    "veltrin_trust_anchors_begin:\n"
    ".incbin \"" TRUST_ANCHORS_FILE "\"\n"
    ".global veltrin_trust_anchors_end\n"
    "veltrin_trust_anchors_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char veltrin_trust_anchors_begin[];
extern "C" const char veltrin_trust_anchors_end[];

namespace veltrin_lib::shared {
std::string_view trust_anchors_pem() {
  return {veltrin_trust_anchors_begin,
          static_cast<std::size_t>(veltrin_trust_anchors_end - veltrin_trust_anchors_begin)};
}
}  // namespace veltrin_lib::shared
