// The path router: inserting any route texts and looking up any paths never crashes, and a
// lookup's answer is consistent with the route it names. Input: a count byte N (mod 9), then
// NUL-separated fields; the first N are routes, the others paths.
#include <string>

#include "fuzz_support.h"
#include "router/router.h"

using namespace vt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 8192) return 0;
  std::size_t route_count = data[0] % 9;
  auto fields = fuzz::split_fields(fuzz::as_text(data + 1, size - 1), 64);

  router::Router router;
  std::vector<std::string_view> plain_routes;  // inserted routes without any parameter syntax
  for (std::size_t i = 0; i < route_count && i < fields.size(); ++i) {
    std::string_view route = fields[i];
    auto error = router.insert(route, std::string(route));
    if (error) {
      fuzz::check(router::kind_name(error->kind) != nullptr, "unnamed error kind");
      continue;
    }
    if (route.find_first_of("{}") == std::string_view::npos) plain_routes.push_back(route);
  }

  auto check_match = [&](std::string_view path) {
    auto match = router.lookup(path);
    if (!match) return;
    fuzz::check(match->value != nullptr, "match without a value");
    std::size_t catch_alls = 0;
    for (const router::Param& param : match->params) {
      fuzz::check(!param.value.empty(), "empty parameter value");
      fuzz::check(param.value.data() >= path.data() &&
                      param.value.data() + param.value.size() <= path.data() + path.size(),
                  "parameter value is not a slice of the path");
      fuzz::check(match->value->find(param.name) != std::string::npos, "parameter name not in the route");
      if (param.value.find('/') != std::string_view::npos) ++catch_alls;
    }
    fuzz::check(catch_alls <= 1, "slash in more than one parameter value");
  };
  for (std::size_t i = route_count; i < fields.size(); ++i) check_match(fields[i]);
  for (std::string_view route : plain_routes) {
    // Literal segments win, so a route without parameters finds itself.
    auto match = router.lookup(route);
    fuzz::check(match.has_value(), "literal route not found");
    fuzz::check(*match->value == route, "literal route matched another route");
    check_match(route);
  }
  return 0;
}
