// Recording on 1, 2, 4 and 8 threads, each into a coverage state of its own, without the
// interpreter: whether the core alone scales, told apart from what the Python layer adds.
// The clock starts once every thread has built its state and is ready (starting threads on a
// loaded machine can take longer than the work). Besides the throughput against one thread it
// prints the CPU time per interaction of each thread: that time grows with contention (shared
// atomics, locks, cache lines written by several threads) but not with the machine's other load,
// which only takes the processors away now and then.
#include <time.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/load/model_loader.h"
#include "core/trace/state.h"
#include "http/request.h"
#include "json/reader.h"

namespace {

constexpr const char* kDocument = R"({
  "openapi": "3.0.0", "info": {"title": "bench", "version": "1"},
  "paths": {"/items/{id}": {"get": {
    "parameters": [
      {"name": "id", "in": "path", "required": true, "schema": {"type": "integer"}},
      {"name": "fields", "in": "query", "schema": {"type": "string"}}],
    "responses": {"200": {"description": "ok", "content": {"application/json": {"schema": {
      "type": "object", "properties": {
        "id": {"type": "integer"}, "name": {"type": "string"},
        "tags": {"type": "array", "items": {"type": "string"}}}}}}}}}}}})";

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The interaction the Python benchmark records: a path and a query parameter, a JSON response.
vt::core::Interaction exchange() {
  vt::http::HeaderMap response_headers;
  response_headers.insert(vt::http::HeaderKey::unicode("Content-Type"), "application/json");
  auto request = vt::http::new_request(vt::http::Method::get, "http://api.test/items/7?fields=name",
                                       vt::http::HeaderMap{}, std::nullopt);
  vt::core::Interaction interaction{std::move(request).value(), std::nullopt, 1.0};
  interaction.response =
      vt::core::RecordedResponse{200, std::move(response_headers),
                                 std::string(R"({"id": 7, "name": "seven", "tags": ["a", "b"]})"), 0.001f};
  return interaction;
}

struct Run {
  double wall = 0;
  double cpu = 0;  // mean over the threads
};

Run run(const vt::json::Value& document, int threads, int calls) {
  std::barrier ready(threads + 1);
  std::vector<double> cpu(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      vt::core::CoverageState state =
          vt::core::new_coverage_state(vt::core::build_coverage_model(document, std::nullopt, std::nullopt),
                                       false, vt::core::CoverageOptions{});
      ready.arrive_and_wait();
      const double start = thread_cpu_seconds();
      for (int call = 0; call < calls; ++call) vt::core::record_interaction(state, exchange());
      cpu[static_cast<std::size_t>(i)] = thread_cpu_seconds() - start;
    });
  }
  ready.arrive_and_wait();
  const auto start = std::chrono::steady_clock::now();
  for (std::thread& worker : workers) worker.join();
  Run result;
  result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (double seconds : cpu) result.cpu += seconds / threads;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::stoi(argv[1]) : 50000;
  auto document = vt::json::parse_json_text(kDocument);
  if (!document.ok()) {
    std::fprintf(stderr, "parse failed: %s\n", document.message().c_str());
    return 1;
  }
  constexpr int kCounts[] = {1, 2, 4, 8};
  run(document.value(), 1, calls / 10);
  // Rounds alternate between the counts, so a change in the machine's other load touches all alike.
  Run best[4];
  for (Run& b : best) b = Run{1e9, 1e9};
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 4; ++k) {
      const Run r = run(document.value(), kCounts[k], calls);
      best[k].wall = std::min(best[k].wall, r.wall);
      best[k].cpu = std::min(best[k].cpu, r.cpu);
    }
  }
  for (int k = 0; k < 4; ++k) {
    std::printf(
        "%d threads: %.2fx the throughput of one thread; CPU time per interaction %.2f us (%.2fx one "
        "thread)\n",
        kCounts[k], kCounts[k] * best[0].wall / best[k].wall, best[k].cpu / calls * 1e6,
        best[k].cpu / best[0].cpu);
  }
  return 0;
}
