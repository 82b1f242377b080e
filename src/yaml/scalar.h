// Resolution of plain (unquoted, untagged) YAML scalars by the YAML 1.2 core schema.
#pragma once

#include <string_view>

#include "json/value.h"

namespace vt::yaml {

// null for "", "~", "null", "Null", "NULL"; booleans for true/True/TRUE/false/False/FALSE;
// integers (decimal with optional sign, 0x hex, 0o octal) as numbers with canonical decimal text,
// becoming floats beyond 64 bits; floats (including ".inf" and ".nan" forms) through
// `Value::number_from_double`, so infinities and NaN give null; any other text is a string.
json::Value resolve_plain_scalar(std::string_view text);

}  // namespace vt::yaml
