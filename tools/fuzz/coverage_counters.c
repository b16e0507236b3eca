/* Coverage feedback for fuzz targets built with g++.

   The core needs C++23 library features that the packaged clang cannot
   compile, so fuzz targets are built with g++ and linked with the libFuzzer
   runtime. g++ emits a call to __sanitizer_cov_trace_pc() at every edge
   (-fsanitize-coverage=trace-pc) but not the per-module counter tables that
   libFuzzer reads, so this file supplies them: each call bumps one of 64 Ki
   8-bit counters chosen by the caller's address, and the table is handed to
   the runtime before its main() starts. Comparison tracing
   (-fsanitize-coverage=trace-cmp) goes straight to libFuzzer's own hooks.

   This file itself must be compiled without coverage instrumentation. */
#include <stdint.h>

#define COUNTER_BITS 16
#define COUNTERS (1u << COUNTER_BITS)

void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
void __sanitizer_cov_pcs_init(const uintptr_t* start, const uintptr_t* stop);

static uint8_t counters[COUNTERS] __attribute__((aligned(64)));
/* One (address, flags) pair per counter; the "addresses" are just distinct
   numbers, enough for the runtime's bookkeeping. */
static uintptr_t pc_table[2 * COUNTERS];

__attribute__((constructor)) static void register_counters(void) {
  for (uintptr_t i = 0; i < COUNTERS; ++i) pc_table[2 * i] = i + 1;
  __sanitizer_cov_8bit_counters_init(counters, counters + COUNTERS);
  __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * COUNTERS);
}

void __sanitizer_cov_trace_pc(void) {
  uintptr_t pc = (uintptr_t)__builtin_return_address(0);
  pc ^= pc >> COUNTER_BITS;
  counters[pc & (COUNTERS - 1)]++;
}

/* g++ also traces floating-point comparisons, which libFuzzer's runtime has
   no hooks for; they carry no useful feedback here. */
void __sanitizer_cov_trace_cmpf(float a, float b) {
  (void)a;
  (void)b;
}
void __sanitizer_cov_trace_cmpd(double a, double b) {
  (void)a;
  (void)b;
}
