// The formats the "format" keyword knows by itself, per draft (draft 4: date-time, date, time,
// email, idn-email, hostname by RFC 1123 labels only, ipv4, ipv6, uri and regex).
#pragma once

#include <string_view>

#include "jsonschema/options.h"

namespace vt::jsonschema::internal {

using StringFormat = bool (*)(std::string_view);

// nullptr for a name the draft does not know (such a format checks nothing).
StringFormat find_builtin_format(std::string_view name, Draft draft);

}  // namespace vt::jsonschema::internal
