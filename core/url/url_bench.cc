// Parsing cost of the URLs the program meets: a sign-in completion link, a
// service address with a query, a host name that needs IDNA processing, and
// the whole router path for one sign-in batch.
#include <benchmark/benchmark.h>

#include <string>

#include "deep_link_router.h"
#include "fake_shell_app.h"
#include "url.h"

namespace {

void parse(benchmark::State& state, const char* input) {
  for (auto _ : state) {
    auto url = tovrelunka::parse_url(input);
    benchmark::DoNotOptimize(url);
  }
}

void BM_ParseSignInLink(benchmark::State& state) {
  parse(state, "tovrelunka://auth/done?token=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
}
BENCHMARK(BM_ParseSignInLink);

void BM_ParseHttpsWithQuery(benchmark::State& state) {
  parse(state, "https://meet.example.com/auth/signin?callbackUrl=https%3A%2F%2Fmeet.example.com%2Fauth%2Fdesktop-bridge&auto=1");
}
BENCHMARK(BM_ParseHttpsWithQuery);

void BM_ParseIdnHost(benchmark::State& state) {
  parse(state, "https://b\xC3\xBC" "cher.m\xC3\xBCnchen.example/stra\xC3\x9F" "e?q=1");
}
BENCHMARK(BM_ParseIdnHost);

void BM_RouteSignInBatch(benchmark::State& state) {
  tovrelunka::testing::FakeShellApp app;
  app.add_window("main");
  const std::string payload =
      "[\"tovrelunka://auth/done?token=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b\"]";
  for (auto _ : state) {
    tovrelunka::handle_deep_link_batch(app, payload, nullptr);
    app.calls.clear();
  }
}
BENCHMARK(BM_RouteSignInBatch);

}  // namespace
