// End to end: a fuzzed JSON document becomes a coverage model, then a fuzzed exchange is
// recorded against it. Neither step may crash, hang or recurse without bound.
// Input fields (NUL-separated): document JSON, method, URL, request headers ("name: value"
// lines), request body, response status, response headers, response body. The document is
// capped so one run stays short; VT_FUZZ_DOCUMENT_CAP (bytes) lifts the cap to replay large
// hand-made documents.
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "core/load/model_loader.h"
#include "core/model.h"
#include "core/trace/state.h"
#include "fuzz_support.h"
#include "http/request.h"
#include "json/reader.h"

using namespace vt;

namespace {

std::size_t document_cap() {
  const char* text = std::getenv("VT_FUZZ_DOCUMENT_CAP");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 32 * 1024;
}

http::HeaderMap read_headers(std::string_view lines) {
  http::HeaderMap headers;
  while (!lines.empty()) {
    std::size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    http::insert_header(headers, http::HeaderKey::unicode(std::string(line.substr(0, colon))),
                        std::string(value));
  }
  return headers;
}

std::optional<std::string> read_body(const std::vector<std::string_view>& fields, std::size_t i) {
  if (i >= fields.size()) return std::nullopt;
  return std::string(fields[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto fields = fuzz::split_fields(fuzz::as_text(data, size), 8);
  std::string_view document_text = fuzz::field(fields, 0);
  static const std::size_t cap = document_cap();
  if (document_text.size() > cap) return 0;
  auto document = json::parse_json_text(document_text);
  if (!document.ok()) return 0;

  std::optional<std::string> base_path;
  if (fuzz::field(fields, 1).size() > 0 && fuzz::field(fields, 1).front() == '/') base_path = "/api";
  core::CoverageModel model = core::build_coverage_model(*document, base_path, std::nullopt);

  http::Method method = http::parse_method_name(fuzz::field(fields, 1));
  if (method == http::Method::none) method = http::Method::get;
  auto request = http::new_request(method, fuzz::field(fields, 2), read_headers(fuzz::field(fields, 3)),
                                   read_body(fields, 4));
  if (!request.ok()) return 0;

  core::Interaction interaction{std::move(request).value(), std::nullopt, 1.0};
  if (fields.size() > 5) {
    core::RecordedResponse response;
    std::string_view status = fields[5];
    unsigned code = 200;
    std::from_chars(status.data(), status.data() + status.size(), code);
    response.status = static_cast<std::uint16_t>(code);
    response.headers = read_headers(fuzz::field(fields, 6));
    response.body = read_body(fields, 7);
    interaction.response = std::move(response);
  }

  bool buffering = size % 2 == 1;
  core::CoverageState state = core::new_coverage_state(
      std::move(model), buffering, core::CoverageOptions{base_path, std::nullopt, *document});
  core::record_interaction(state, std::move(interaction));
  core::apply_pending_interactions(state);
  core::record_operation_error(state, method, fuzz::field(fields, 2), "fuzzed failure");
  return 0;
}
