// Format checks beyond what the official suite covers: the number formats, uuid4, and edge cases
// of the string formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsonschema/formats/checks.h"
#include "test_support.h"

namespace vt::jsonschema {
namespace {

using test_support::parse_json;

// Each row pairs a JSON literal with what is_int32, is_int64 and is_double should say of it. A
// literal whose fraction is zero, such as "2147483647.0" or "1e3", counts as an integer. "1e400"
// overflows, so even is_double refuses it. The int32 bounds are exact: 2147483647 and -2147483648
// pass, one past either fails.
TEST(NumberFormats, IntegerRuleOnTheLiteral) {
  struct Case {
    std::string literal;
    // Expected results of is_int32, is_int64 and is_double, in that order.
    bool int32, int64, dbl;
  };
  const std::vector<Case> cases = {
      {"0", true, true, true},
      {"2147483647", true, true, true},
      {"2147483648", false, true, true},
      {"-2147483648", true, true, true},
      {"-2147483649", false, true, true},
      {"2147483647.0", true, true, true},
      {"1.5", false, false, true},
      {"1e3", true, true, true},
      {"9223372036854775807", false, true, true},
      {"9223372036854775808", false, false, true},
      {"-9223372036854775808", false, true, true},
      {"10000000000000000", false, true, true},   // exact integer reading
      {"1e16", false, false, true},               // through a double, beyond 2^53
      {"9007199254740992.0", false, true, true},  // exactly 2^53 passes
      {"9007199254740994.0", false, false, true},
      {"123456789012345678901234567890123456789012", false, false, true},  // too long for 128 bits
      {"1e400", false, false, false},
      {"1e-400", true, true, true},  // underflows to 0, as "double" reads it
      {"-2.50", false, false, true},
  };
  // Each literal is parsed once and all three checks run on that value; streaming the literal
  // names the failing row.
  for (const auto& c : cases) {
    json::Value v = parse_json(c.literal);
    EXPECT_EQ(is_int32(v), c.int32) << c.literal;
    EXPECT_EQ(is_int64(v), c.int64) << c.literal;
    EXPECT_EQ(is_double(v), c.dbl) << c.literal;
  }
  // Values that are not numbers fail every number check, even a string holding digits such as "5".
  for (const char* other : {R"("5")", "true", "null", "[1]", "{}"}) {
    json::Value v = parse_json(other);
    EXPECT_FALSE(is_int32(v) || is_int64(v) || is_double(v)) << other;
  }
}

// The three wrappers differ in which values they apply to. value_format applies to every value, so
// its check must refuse a string itself. string_format and any_string_format apply only to
// strings. any_string_format accepts every string it applies to.
TEST(NumberFormats, RegisteredChecksApplyToAllOrOnlyStrings) {
  FormatCheck number = value_format(is_int32);
  EXPECT_TRUE(number.applies(parse_json(R"("x")")));
  EXPECT_FALSE(number.check(parse_json(R"("x")")));
  FormatCheck text = string_format(is_uuid);
  EXPECT_FALSE(text.applies(parse_json("5")));
  FormatCheck binary = any_string_format();
  EXPECT_TRUE(binary.check(parse_json(R"("anything")")));
  EXPECT_FALSE(binary.applies(parse_json("5")));
}

// One row of the string table: the check to call, its format name for the failure message, the
// text, and the expected verdict.
struct StringCase {
  bool (*check)(std::string_view);
  const char* name;
  std::string text;
  bool expected;
};

// The date-time rows use the offset before placing a leap second. "2016-12-31T22:59:60+01:00" is
// 21:59:60 in UTC, so it is refused, while 23:59:60Z is accepted. In the same way,
// "23:59:60-00:30" falls at 00:29:60 in UTC and is refused. A version-1 uuid passes is_uuid but
// fails is_uuid4.
TEST(StringFormats, Table) {
  const std::vector<StringCase> cases = {
      {is_uuid, "uuid", "123e4567-e89b-42d3-a456-426614174000", true},
      {is_uuid4, "uuid4", "123e4567-e89b-42d3-a456-426614174000", true},
      {is_uuid, "uuid", "123e4567-e89b-12d3-a456-426614174000", true},
      {is_uuid4, "uuid4", "123e4567-e89b-12d3-a456-426614174000", false},
      {is_uuid4, "uuid4", "123e4567-e89b-42d3-c456-426614174000", false},
      {is_uuid4, "uuid4", "123e4567-e89b-42d3-B456-426614174000", true},
      {is_uuid, "uuid", "123e4567e89b42d3a456426614174000", false},
      {is_duration, "duration", "P3Y6M4DT12H30M5S", true},
      {is_duration, "duration", "P2W", true},
      {is_duration, "duration", "PT", false},
      {is_duration, "duration", "P1Y2D", false},
      {is_json_pointer, "json-pointer", "/a~1b/~0", true},
      {is_json_pointer, "json-pointer", "/a~", false},
      {is_relative_json_pointer, "relative-json-pointer", "0#", true},
      {is_relative_json_pointer, "relative-json-pointer", "01", false},
      {is_uri_template, "uri-template", "/users/{id}{?fields*,limit:10}", true},
      {is_uri_template, "uri-template", "/users/{id", false},
      {is_uri_template, "uri-template", "a'b", false},
      {is_uri_template, "uri-template", "a%4", false},
      {is_uri_reference, "uri-reference", "../a/b?c#d", true},
      {is_uri_reference, "uri-reference", "/caf\xC3\xA9", false},
      {is_iri_reference, "iri-reference", "/caf\xC3\xA9", true},
      {is_iri, "iri", "http://example.com/\xFF", false},
      {is_date_time, "date-time", "2016-12-31T23:59:60Z", true},
      {is_date_time, "date-time", "2016-12-31T22:59:60+01:00", false},
      {is_time, "time", "23:59:60-00:30", false},
      {is_email, "email", "a.b@example.com", true},
      {is_email, "email", "a..b@example.com", false},
      {is_idn_email, "idn-email", "\xC3\xA9@example.com", true},
      {is_hostname, "hostname", "example.com", true},
      {is_hostname, "hostname", "ab--cd.example", false},
      {is_ipv6, "ipv6", "::ffff:1.2.3.4", true},
      {is_ipv4, "ipv4", "01.2.3.4", false},
      {is_regex, "regex", "^[a-z]+$", true},
      {is_regex, "regex", "(", false},
  };
  // Streaming the name and text shows which row failed, since many rows share a check.
  for (const auto& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << c.name << ": " << c.text;
}

}  // namespace
}  // namespace vt::jsonschema
