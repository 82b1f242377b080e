// The formats the "format" keyword knows by itself, per draft.
#pragma once

#include <string_view>

#include "jsonschema/validator.h"

namespace vt::jsonschema::internal {

using StringFormat = bool (*)(std::string_view);

// Draft 4's "hostname": RFC 1123 labels only, without the IDNA rules of later drafts.
bool is_rfc1123_hostname(std::string_view s);

// nullptr for a name the draft does not know (such a format checks nothing).
StringFormat find_builtin_format(std::string_view name, Draft draft);

}  // namespace vt::jsonschema::internal
