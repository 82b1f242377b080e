// Internationalized host names (IDNA2008, RFC 5890-5893) for the hostname formats.
#pragma once

#include <string_view>

namespace vt::jsonschema::internal {

// An "xn--" label (any case) whose Punycode decodes, re-encodes to itself and gives a valid
// U-label.
bool is_valid_a_label(std::string_view label);

// A host name of U-labels and A-labels, separated by '.' or the ideographic full stops.
bool is_valid_idn_hostname(std::string_view name);

}  // namespace vt::jsonschema::internal
