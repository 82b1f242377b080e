// Percent and form decoding: never crash; form decoding always yields UTF-8.
#include "fuzz_support.h"
#include "url/percent.h"
#include "util/utf8.h"

using namespace vt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  // Each three-character escape decodes to one byte, so the output can never be longer than the
  // input.
  std::string decoded = url::percent_decode(text);
  fuzz::check(decoded.size() <= text.size(), "percent decoding grew the text");
  std::string form = url::form_urlencoded_decode(text);
  fuzz::check(util::is_valid_utf8(form), "form decoding produced ill-formed UTF-8");
  std::size_t pairs = 0;
  for (const auto& [name, value] : url::form_urlencoded_parse(text)) {
    fuzz::check(util::is_valid_utf8(name) && util::is_valid_utf8(value), "form pair is not UTF-8");
    ++pairs;
  }
  // Pairs cannot outnumber bytes; for example, an empty input must yield no pairs at all.
  fuzz::check(pairs <= text.size(), "more pairs than bytes");
  return 0;
}
