// Lookups per second over a few hundred REST-shaped routes: literal hits, parameter hits,
// suffixed parameters, catch-alls and misses that have to backtrack.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "router/router.h"

namespace {

// 80 resources with 5 route shapes each, plus 2 extra routes, make 402 routes. The shapes are a
// literal, a parameter, a parameter with a .json suffix, nested parameters, and a literal that is
// a sibling of a parameter.
std::vector<std::string> make_routes() {
  std::vector<std::string> routes;
  for (int i = 0; i < 80; ++i) {
    const std::string base = "/api/v1/res" + std::to_string(i);
    routes.push_back(base);
    routes.push_back(base + "/{id}");
    routes.push_back(base + "/{id}.json");
    routes.push_back(base + "/{id}/items/{item}");
    routes.push_back(base + "/search");
  }
  // A catch-all, and a parameter that shares its segment with a literal prefix.
  routes.push_back("/static/{*path}");
  routes.push_back("/api/v{major}/health");
  return routes;
}

std::vector<std::string> make_paths() {
  std::vector<std::string> paths;
  // Paths are made only for every third resource (0, 3, ..., 78): 27 resources times 6 paths, plus
  // 3, give 165 paths.
  for (int i = 0; i < 80; i += 3) {
    const std::string base = "/api/v1/res" + std::to_string(i);
    paths.push_back(base);
    paths.push_back(base + "/12345");
    paths.push_back(base + "/abc.json");
    // The item is a percent-encoded multibyte character.
    paths.push_back(base + "/7/items/%E2%82%AC");
    paths.push_back(base + "/search");
    paths.push_back(base + "/7/unknown");  // backtracks, then misses
  }
  paths.push_back("/static/css/site/main.css");
  paths.push_back("/api/v2/health");
  paths.push_back("/nowhere/at/all");
  return paths;
}

}  // namespace

int main() {
  vt::router::Router router;
  for (const std::string& route : make_routes()) {
    // A non-empty result from insert is treated as refusal, and any refused route ends the
    // benchmark.
    if (router.insert(route, route)) {
      std::fprintf(stderr, "refused: %s\n", route.c_str());
      return 1;
    }
  }
  const std::vector<std::string> paths = make_paths();

  constexpr int kRounds = 20000;
  std::size_t hits = 0;
  // The parameter counts and matched route lengths are summed and printed so the lookups' results
  // are used.
  std::size_t captured = 0;  // keeps the results observable
  const auto begin = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (const std::string& path : paths) {
      if (auto match = router.lookup(path)) {
        ++hits;
        // The route string itself was stored as the value, so its length is added.
        captured += match->params.size() + match->value->size();
      }
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
  // 20,000 rounds times 165 paths give 3,300,000 lookups.
  const double lookups = static_cast<double>(kRounds) * static_cast<double>(paths.size());
  std::printf("router_lookup: %zu routes, %.0f lookups in %.3f s: %.2f M lookups/s (%zu hits, %zu)\n",
              router.size(), lookups, elapsed.count(), lookups / elapsed.count() / 1e6, hits, captured);
  return 0;
}
