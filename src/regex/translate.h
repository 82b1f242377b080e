// Turns a parsed ECMA-262 pattern into PCRE2 syntax with the same matches, for a pattern compiled
// with PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF and without PCRE2_UCP, multi-line or dot-all.
// Nothing is left to PCRE2's own reading of escapes: every character other than an ASCII letter
// or digit is written \x{H}, classes are written out as ranges, ^ and $ become \A and \z, and
// groups are numbered (names are not passed on: ECMA allows names PCRE2 does not).
#pragma once

#include <string>

#include "regex/ast.h"
#include "util/result.h"

namespace vt::regex {

// Fails only for repetition bounds above PCRE2's 65535 on a body holding a capture group (other
// large bounds are split into nested repetitions).
Result<std::string> to_pcre2_pattern(const Ast& ast);

}  // namespace vt::regex
