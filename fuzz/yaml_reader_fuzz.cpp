// YAML text: parsing never crashes, hangs or blows up memory; what parses is plain JSON data.
#include "fuzz_support.h"
#include "json/reader.h"
#include "json/writer.h"
#include "yaml/reader.h"

using namespace vt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = yaml::parse_yaml_text(fuzz::as_text(data, size));
  if (!value.ok()) {
    fuzz::check(!value.error().message.empty(), "error without a message");
    return 0;
  }
  std::string written = json::write_compact(*value);
  auto again = json::parse_json_text(written, 100000);
  fuzz::check(again.ok(), "YAML value written as JSON does not parse");
  fuzz::check(*again == *value, "JSON round trip of a YAML value changed it");
  return 0;
}
