// g++ cannot load AFL++'s own plugin; its -fsanitize-coverage=trace-pc calls this at every basic
// block instead, and the block's address is hashed onto AFL's edge map as AFL's classic
// instrumentation does. The runtime (afl-compiler-rt.o) owns the map.
#include <stdint.h>

extern uint8_t* __afl_area_ptr;

static __thread uintptr_t previous_location;

__attribute__((no_sanitize_coverage, no_sanitize_address)) void __sanitizer_cov_trace_pc(void) {
  uintptr_t location = (uintptr_t)__builtin_return_address(0);
  location = (location >> 4) ^ (location << 8);
  location &= 0xffff;  // the map is never smaller than 64 KiB
  __afl_area_ptr[location ^ previous_location]++;
  previous_location = location >> 1;
}
