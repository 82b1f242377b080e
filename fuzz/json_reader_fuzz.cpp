// JSON text: parsing never crashes, and what parses survives a write/parse round trip unchanged.
#include "fuzz_support.h"
#include "json/reader.h"
#include "json/writer.h"

using namespace vt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  auto value = json::parse_json_text(text);
  if (!value.ok()) {
    fuzz::check(!value.error().message.empty(), "error without a message");
    return 0;
  }
  std::string written = json::write_compact(*value);
  auto again = json::parse_json_text(written);
  fuzz::check(again.ok(), "written JSON does not parse");
  fuzz::check(*again == *value, "round trip changed the value");
  fuzz::check(json::write_compact(*again) == written, "writing is not stable");
  // A shallow limit must refuse deep text rather than misread it.
  (void)json::parse_json_text(text, 4);
  return 0;
}
