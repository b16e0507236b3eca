// Cost of what the bridge does before every call: reading the request and
// judging it against the compiled table, and the open operation's checks.
#include <benchmark/benchmark.h>

#include "access.h"
#include "bridge_request.h"
#include "config.h"
#include "shell_open.h"

namespace tovrelunka {
namespace {

void BM_ParseBridgeRequest(benchmark::State& state) {
  const std::string text =
      R"({"key":"plugin:shell|open","args":{"path":"https://svc.example/room/42?x=1"},"id":17})";
  for (auto _ : state) benchmark::DoNotOptimize(parse_bridge_request(text));
}
BENCHMARK(BM_ParseBridgeRequest);

void BM_JudgeCall(benchmark::State& state) {
  const AccessTable& table = compiled_access_table();
  const PageAddress page = state.range(0)
                               ? app_origin_address()
                               : PageAddress{"https", "other.example", std::nullopt, "/"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        judge_call(table, "plugin:window|inner_size", Caller{"main", "main", page}));
  }
}
BENCHMARK(BM_JudgeCall)->Arg(1)->Arg(0);

void BM_CheckShellOpenScoped(benchmark::State& state) {
  const Scope& scope = compiled_access_table().scopes.at(1);
  const std::string address = std::string(SERVICE_BASE_URL) + "/room/42?x=1";
  for (auto _ : state) benchmark::DoNotOptimize(check_shell_open(address, &scope));
}
BENCHMARK(BM_CheckShellOpenScoped);

}  // namespace
}  // namespace tovrelunka
