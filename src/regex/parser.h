// Parser for ECMA-262 regular expressions as JSON Schema's "pattern" and "regex" format use them:
// no flags (no i, m, s), the pattern text is UTF-8 and is read as code points, so a character
// outside the BMP is one character, as with ECMA's "u" flag.
//
// Accepted syntax: alternation, ^ $ \b \B, (?= (?! (?<= (?<! look-around, (...) (?:...)
// (?<name>...) groups, \1 and \k<name> back-references (also forward ones, which match the empty
// string as in ECMA), quantifiers * + ? {n} {n,} {n,m} and their lazy '?' forms, '.', classes
// with ranges, \d \D \s \S \w \W (ASCII digits and word characters; \s is ECMA's white space
// plus line terminators, e.g. U+00A0 and U+FEFF but not U+0085), \p{...} \P{...} with ECMA's
// property names (General_Category values and their aliases, binary properties,
// Script=/sc=/Script_Extensions=/scx= with a script PCRE2 knows), \f \n \r \t \v \0, \cX,
// \xHH, \uHHHH (a high and a low surrogate escape in a row form one code point), \u{H...}.
//
// Where the legacy web grammar (Annex B) and the strict "u" grammar disagree, this parser takes:
//   accepted as in Annex B, since hand-written schemas rely on them:
//     - a '{' that does not start a valid quantifier, and any lone '}' or ']', are literals
//       ("a{", "a{,5}", "x]"), while "{2}" with nothing before it is an error;
//     - '\' before any ASCII punctuation, space or non-ASCII character is that character
//       ("\-", "\:", "\/", "\@");
//     - a (?=...) or (?!...) may be quantified;
//     - a class escape as a range end is a union: [\d-z] is \d, '-' and 'z';
//     - \c followed by a digit or '_' inside a class ([\c1] is U+0011).
//   rejected as with "u", since they are almost always mistakes and silently match something
//   else in legacy mode:
//     - '\' before an ASCII letter without a meaning ("\a", "\z", "\A", "\e", "\B" in a class,
//       "\k" without named groups), "\c" without a control letter, "\x"/"\u" without hex digits;
//     - legacy octal escapes ("\1" with no group 1, "\01", "[\1]") and "\8", "\9" without such
//       a group;
//     - "\p"/"\P" not followed by a known {property};
//     - duplicate group names.
// Also rejected, being no ECMA syntax: inline flags "(?i)", "(?P<n>..)", "(?#..)", atomic and
// possessive forms, and a quantifier after ^, $, \b, \B or a look-behind.
//
// Nesting: the tree's height counted over groups, look-arounds, repetitions, sequences and
// alternations may not exceed `nest_limit` (250 by default); deeper patterns are a parse error,
// found before any deep recursion happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "regex/ast.h"
#include "util/result.h"

namespace vt::regex {

struct ParseOptions {
  std::uint32_t nest_limit = 250;  // values above 1000 count as 1000
  // Longer patterns are refused outright: the tree costs about 150 bytes per character, and PCRE2
  // could not compile a pattern this long anyway.
  std::size_t max_length = 65536;
  bool allow_back_references = true;
  bool allow_look_around = true;
  // '.' excludes only U+000A instead of ECMA's four line terminators (\n \r U+2028 U+2029):
  // for analyses that must reason like a regex engine with that convention.
  bool dot_excludes_only_line_feed = false;
};

// Errors read "<what is wrong> at offset N", N being the byte offset in the pattern.
Result<Ast> parse(std::string_view pattern, const ParseOptions& options = {});

}  // namespace vt::regex
