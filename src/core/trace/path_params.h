// The path parameter values of one routed request, as the parameter tracers read them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "router/router.h"

namespace vt::core {

// The path parameter values of a match, read by name: the router's match or the fallback
// scan's list. Names and values are views into the model and the routing text.
struct PathParams {
  const router::Params* routed = nullptr;
  std::vector<router::Param> scanned;

  std::optional<std::string_view> find(std::string_view name) const {
    if (routed != nullptr) return routed->find(name);
    for (const router::Param& param : scanned) {
      if (param.name == name) return param.value;
    }
    return std::nullopt;
  }
};

// Parameter name -> the name under which the path parameters hold its value (a route that
// conflicts with an earlier one is matched under the earlier route's names).
using RenameMap = std::unordered_map<std::string, std::string>;

}  // namespace vt::core
