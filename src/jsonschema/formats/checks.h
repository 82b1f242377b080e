// Format checks. The string formats judge the text of a string instance; the built-in "format"
// keyword uses them (see builtin.h). The helpers at the end wrap them as `FormatCheck`s for
// callers that register formats under their own names.
#pragma once

#include <string_view>

#include "json/value.h"
#include "jsonschema/options.h"

namespace vt::jsonschema {

// RFC 3339 (leap seconds only at 23:59:60 UTC after applying the offset).
bool is_date_time(std::string_view s);
bool is_date(std::string_view s);
bool is_time(std::string_view s);  // with an offset
// RFC 3339 appendix A: "P", years, months, days (or weeks alone), then "T" hours, minutes,
// seconds, in that order, none skipped between two present ones, at least one part.
bool is_duration(std::string_view s);
bool is_email(std::string_view s);      // RFC 5321 mailbox, ASCII
bool is_idn_email(std::string_view s);  // RFC 6531: UTF-8 local part, internationalized domain
bool is_hostname(std::string_view s);   // RFC 1123, A-labels must be valid Punycode
// Draft 4's "hostname": RFC 1123 labels only, without the IDNA rules of later drafts.
bool is_rfc1123_hostname(std::string_view s);
bool is_idn_hostname(std::string_view s);
bool is_ipv4(std::string_view s);  // dotted quad, no leading zeros
bool is_ipv6(std::string_view s);  // RFC 4291 text forms, with an embedded IPv4 tail
bool is_uri(std::string_view s);   // RFC 3986 absolute URI (a scheme), ASCII
bool is_uri_reference(std::string_view s);
bool is_iri(std::string_view s);  // RFC 3987, a scheme
bool is_iri_reference(std::string_view s);
bool is_uuid(std::string_view s);          // 8-4-4-4-12 hexadecimal digits of either case
bool is_uuid4(std::string_view s);         // a uuid with version 4 and variant 8, 9, a or b
bool is_uri_template(std::string_view s);  // RFC 6570 syntax
bool is_json_pointer(std::string_view s);
bool is_relative_json_pointer(std::string_view s);
bool is_regex(std::string_view s);  // ECMA-262 pattern

// Number formats, judging any JSON value (non-numbers fail). int32/int64 read plain integer
// literals exactly (up to 128 bits); other literals through a double, which must be whole and at
// most 2^53 in magnitude. "double": the literal converts to a finite double (underflow is 0).
bool is_int32(const json::Value& v);
bool is_int64(const json::Value& v);
bool is_double(const json::Value& v);

// A check applying to strings only (other instances pass, traced as not applicable).
FormatCheck string_format(bool (*check)(std::string_view));
// A check applying to every instance.
FormatCheck value_format(bool (*check)(const json::Value&));
// Strings always pass ("binary", "byte").
FormatCheck any_string_format();

}  // namespace vt::jsonschema
