// Domain names to their ASCII form: the ASCII and Punycode part of UTS #46 processing as the
// URL Standard calls it (not strict, no DNS length checks). The full UTS #46 mapping table and
// NFC normalisation are not applied: ASCII and full-width letters are lower-cased, the
// ideographic full stops become '.', soft hyphens vanish, and other characters go to Punycode
// as they are.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace vt::url {

// domain is UTF-8 (already percent-decoded). Errors: "invalid international domain name",
// "invalid domain character".
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace vt::url
