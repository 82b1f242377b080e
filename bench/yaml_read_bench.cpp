// Throughput of the YAML reader on a large real document, including building the values; compare
// with PyYAML's CSafeLoader on the same file (bench/run.py stripe prints its time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "yaml/reader.h"

int main(int argc, char** argv) {
  const std::string path =
      argc > 1 ? argv[1] : VT_SHARED_DIR "/specs/stripe-2023-09-12.spec3.openapi3.0.yaml";
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();

  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto result = vt::yaml::parse_yaml_text(text);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.ok()) {
      std::fprintf(stderr, "parse failed: %s\n", result.message().c_str());
      return 1;
    }
    best = std::min(best, seconds);
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("parse_yaml_text: %.2f MB, best %.1f ms (%.0f MB/s) over %d rounds\n", mb, best * 1e3,
              mb / best, rounds);
  return 0;
}
