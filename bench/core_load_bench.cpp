// Loading a large document into the coverage model (every parameter, body and response
// compiled and walked), against parsing the same text into a JSON value: wall and processor
// time (every thread of the process). Arguments: the document (JSON, or YAML when it is named
// .yaml/.yml), the rounds, the loading threads (0: as the loader decides).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "core/load/model_loader.h"
#include "core/model.h"
#include "json/reader.h"
#include "yaml/reader.h"

namespace {

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Best {
  double wall = 1e9;
  double cpu = 1e9;
};

template <typename F, typename G>
Best best_of(int rounds, F&& run, G&& clean_up) {
  Best best;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    const double cpu = process_cpu_seconds();
    run();
    best.cpu = std::min(best.cpu, process_cpu_seconds() - cpu);
    best.wall =
        std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    clean_up();
  }
  return best;
}

bool is_yaml(const std::string& path) { return path.ends_with(".yaml") || path.ends_with(".yml"); }

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : VT_SHARED_DIR "/specs/kubernetes-v1.12.2.swagger2.0.json";
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
  const unsigned threads = argc > 3 ? static_cast<unsigned>(std::stoi(argv[3])) : 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  auto parse_text = [&] {
    return is_yaml(path) ? vt::yaml::parse_yaml_text(text) : vt::json::parse_json_text(text);
  };
  auto document = parse_text();
  if (!document.ok()) {
    std::fprintf(stderr, "parse failed: %s\n", document.message().c_str());
    return 1;
  }

  // What each round builds is destroyed after its timing: tearing down is not part of loading.
  std::optional<vt::Result<vt::json::Value>> parsed;
  Best parse = best_of(
      rounds, [&] { parsed.emplace(parse_text()); }, [&] { parsed.reset(); });
  std::size_t operations = 0;
  std::optional<vt::core::CoverageModel> model;
  Best load = best_of(
      rounds,
      [&] {
        model.emplace(vt::core::build_coverage_model(document.value(), std::nullopt, path, threads));
        operations = 0;
        for (const vt::core::PathItem& item : model->paths) operations += item.methods.size();
      },
      [&] { model.reset(); });
  std::printf("%s: %.2f MB, %zu operations\n", path.c_str(), static_cast<double>(text.size()) / 1e6,
              operations);
  std::printf("parse                best %8.2f ms wall, %8.2f ms processor\n", parse.wall * 1e3,
              parse.cpu * 1e3);
  std::printf("build_coverage_model best %8.2f ms wall, %8.2f ms processor  (%.1fx, %.1fx the parse)\n",
              load.wall * 1e3, load.cpu * 1e3, load.wall / parse.wall, load.cpu / parse.cpu);
  return 0;
}
