// The exit line quotes everything the opener wrote; a chatty opener can
// write megabytes. These measure the quoting of large outputs.
#include <benchmark/benchmark.h>

#include <string>

#include "signin_diagnostics.h"

namespace {

void BM_QuoteEscapedAscii(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += "GLib-WARNING: \"x\"\n";
  for (auto _ : state) benchmark::DoNotOptimize(tovrelunka::quote_escaped(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QuoteEscapedAscii)->Arg(1 << 10)->Arg(1 << 20);

void BM_QuoteEscapedMixed(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0)))
    text += "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81 \xff\x01\t";
  for (auto _ : state) benchmark::DoNotOptimize(tovrelunka::quote_escaped(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QuoteEscapedMixed)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace
