// Media types: parsing never crashes; a parsed type is lower-case and its essence parses back.
#include "fuzz_support.h"
#include "http/media_type.h"

using namespace vt;

namespace {

// Only ASCII A to Z counts as upper case; other bytes, including non-ASCII ones, are ignored.
bool has_upper(std::string_view text) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  auto type = http::parse_media_type(text);
  // A rejected input must still explain itself.
  if (!type.ok()) {
    fuzz::check(!type.error().message.empty(), "error without a message");
    return 0;
  }
  // The parsed type must keep the original text exactly as given.
  fuzz::check(type->text == text, "text not kept as given");
  fuzz::check(!type->type.empty() && !type->subtype.empty(), "empty type or subtype");
  fuzz::check(!has_upper(type->type) && !has_upper(type->subtype), "type not lower-cased");
  for (const auto& [name, value] : type->parameters) {
    fuzz::check(!name.empty() && !has_upper(name), "bad parameter name");
    // Every parameter must be found again by its own name.
    fuzz::check(type->parameter(name) != nullptr, "parameter not found by its own name");
  }
  std::string_view suffix = type->suffix();
  // A non-empty suffix must be strictly shorter than the subtype it comes from.
  fuzz::check(suffix.size() < type->subtype.size() || suffix.empty(), "suffix longer than subtype");
  // The essence must parse back to the same type and subtype.
  auto essence = http::parse_media_type(type->essence());
  fuzz::check(essence.ok(), "essence does not parse");
  fuzz::check(essence->type == type->type && essence->subtype == type->subtype,
              "essence reparsed differently");
  return 0;
}
