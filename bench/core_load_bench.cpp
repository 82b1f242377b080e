// Loading a large document into the coverage model (every parameter, body and response
// compiled and walked), against parsing the same text into a JSON value.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/openapi/load/model_loader.h"
#include "core/openapi/model.h"
#include "json/reader.h"

namespace {

template <typename F, typename G>
double best_of(int rounds, F&& run, G&& clean_up) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    clean_up();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : VT_SHARED_DIR "/specs/kubernetes-v1.12.2.swagger2.0.json";
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  auto document = vt::json::parse_json_text(text);
  if (!document.ok()) {
    std::fprintf(stderr, "parse failed: %s\n", document.message().c_str());
    return 1;
  }

  // What each round builds is destroyed after its timing: tearing down is not part of loading.
  std::optional<vt::Result<vt::json::Value>> parsed;
  double parse = best_of(rounds, [&] { parsed.emplace(vt::json::parse_json_text(text)); }, [&] { parsed.reset(); });
  std::size_t operations = 0;
  std::optional<vt::core::CoverageModel> model;
  double load = best_of(
      rounds,
      [&] {
        model.emplace(vt::core::build_coverage_model(document.value(), std::nullopt, path));
        operations = 0;
        for (const vt::core::PathItem& item : model->paths) operations += item.methods.size();
      },
      [&] { model.reset(); });
  std::printf("%s: %.2f MB, %zu operations\n", path.c_str(), static_cast<double>(text.size()) / 1e6, operations);
  std::printf("parse_json_text      best %8.2f ms\n", parse * 1e3);
  std::printf("build_coverage_model best %8.2f ms  (%.1fx the parse)\n", load * 1e3, load / parse);
  return 0;
}
