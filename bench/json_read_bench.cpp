// Throughput of the JSON reader on a large real document, including building the values.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "json/reader.h"

// Arguments are the document path (by default the Kubernetes specification under VT_SHARED_DIR)
// and the number of rounds (20 by default).
int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : VT_SHARED_DIR "/specs/kubernetes-v1.12.2.swagger2.0.json";
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 20;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();

  // best starts far above any real time so the first round always replaces it; total adds up every
  // round so the mean can be printed.
  double best = 1e9;
  double total = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    // Each result is destroyed at the end of its iteration, after the clock has stopped, so only
    // parsing and building the values are timed.
    auto result = vt::json::parse_json_text(text);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A failed parse ends the run at once, so every printed figure comes from successful parses.
    if (!result.ok()) {
      std::fprintf(stderr, "parse failed: %s\n", result.message().c_str());
      return 1;
    }
    best = std::min(best, seconds);
    total += seconds;
  }
  // Megabytes here are decimal (1e6 bytes): for example, 10 MB parsed in 50 ms prints as 200 MB/s.
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("parse_json_text: %.2f MB, best %.2f ms (%.0f MB/s), mean %.2f ms (%.0f MB/s) over %d rounds\n",
              mb, best * 1e3, mb / best, total / rounds * 1e3, mb / (total / rounds), rounds);
  return 0;
}
