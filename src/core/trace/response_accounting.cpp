#include "core/trace/response_accounting.h"

#include <optional>
#include <string>

#include "core/trace/xml_body.h"
#include "http/media_type.h"
#include "jcover/tracing.h"
#include "json/reader.h"
#include "util/white_space.h"

namespace vt::core {

namespace {

// Nesting allowed in a JSON response body.
constexpr std::size_t kMaxBodyDepth = 128;

template <typename Record>
void count_sighting(Record& record, const ObservedResponse& response) {
  if (record.count == 0) record.first_seen = response.timestamp;
  record.total_elapsed += response.elapsed;
  ++record.count;
}

std::optional<json::Value> decode_body(const http::MediaType& media_type, std::string_view body,
                                       const ContentCoverage& content) {
  if (is_json_media_type(media_type.type, media_type.subtype)) {
    auto parsed = json::parse_json_text(body, kMaxBodyDepth);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
  }
  if (is_xml_media_type(media_type.type, media_type.subtype)) return decode_xml_body(body, content.xml_hints);
  return std::nullopt;
}

// A Content-Type text of at most this many bytes is kept with its media type.
constexpr std::size_t kRememberedTypeBytes = 256;

// The media type of a response's Content-Type, or nullptr when the text is none. The responses a
// thread records nearly always repeat one text: the last one parsed is kept with its result, for
// the thread, and read again while the same text comes (a parse depends on nothing else). A longer
// text is parsed into `fresh`.
struct RememberedType {
  std::string text;
  std::optional<http::MediaType> media_type;
  bool filled = false;
};

// The thread's remembered type, found once per call: out of line, its address is not looked up
// again at every use.
[[gnu::noinline]] RememberedType& thread_remembered_type() {
  thread_local RememberedType remembered;
  return remembered;
}

const http::MediaType* response_media_type(std::string_view text, std::optional<http::MediaType>& fresh) {
  RememberedType& remembered = thread_remembered_type();
  if (remembered.filled && remembered.text == text) {
    return remembered.media_type ? &*remembered.media_type : nullptr;
  }
  auto parsed = http::parse_media_type(util::trim_unicode_white_space(text));
  const bool remember = text.size() <= kRememberedTypeBytes;
  if (remember) remembered.filled = false;  // until text and result match again
  std::optional<http::MediaType>& kept = remember ? remembered.media_type : fresh;
  if (parsed) {
    kept = std::move(parsed).value();
  } else {
    kept.reset();
  }
  if (remember) {
    remembered.text.assign(text);
    remembered.filled = true;
  }
  return kept ? &*kept : nullptr;
}

}  // namespace

ResponseEntry* match_status(std::vector<ResponseEntry>& responses, std::uint16_t status) {
  const unsigned digits[3] = {status / 100u, (status / 10u) % 10u, status % 10u};
  for (ResponseEntry& entry : responses) {
    bool matches = true;
    for (std::size_t i = 0; i < 3 && matches; ++i) {
      const auto& known = entry.pattern.digits[i];
      matches = !known || *known == digits[i];
    }
    if (matches) return &entry;
  }
  return nullptr;
}

void trace_response_body(std::vector<ContentCoverage>& bodies, const ObservedResponse& response) {
  if (bodies.empty() || !response.body || !response.content_type) return;
  std::optional<http::MediaType> fresh;
  const http::MediaType* media_type = response_media_type(*response.content_type, fresh);
  if (media_type == nullptr) return;
  ContentCoverage* content = nullptr;
  for (ContentCoverage& candidate : bodies) {
    if (media_type->has_essence(candidate.media_type)) {
      content = &candidate;
      break;
    }
  }
  if (content == nullptr) return;

  jcover::KeywordMap& map = content->keywords;
  const bool was_covered = map.all_covered;
  if (content->validator) {
    if (auto value = decode_body(*media_type, *response.body, *content)) {
      jcover::trace_value(map, *value, *content->validator, response.timestamp);
    }
  }
  if (!was_covered && map.all_covered) map.all_covered_at = response.timestamp;
  // One sighting of a body of this media type: the reports read `hits`, the keyword map keeps
  // its own presence count like every other traced record; both move together.
  ++map.presence_count;
  ++content->hits;
}

void record_response(ResponseCoverage& coverage, const ObservedResponse& response) {
  if (!coverage.responses.empty()) {
    if (ResponseEntry* entry = match_status(coverage.responses, response.status)) {
      count_sighting(*entry, response);
      trace_response_body(entry->bodies, response);
      return;
    }
  }
  if (coverage.has_default) {
    count_sighting(coverage.default_response, response);
    trace_response_body(coverage.default_response.bodies, response);
    return;
  }
  for (UnexpectedResponse& unexpected : coverage.unexpected_responses) {
    if (unexpected.status == response.status) {
      count_sighting(unexpected, response);
      return;
    }
  }
  coverage.unexpected_responses.push_back(
      UnexpectedResponse{response.status, response.timestamp, 1, response.elapsed});
}

ObservedResponse observe_response(const Interaction& interaction) {
  const RecordedResponse& response = *interaction.response;
  ObservedResponse observed;
  if (response.body) observed.body = std::string_view(*response.body);
  if (const std::string* content_type = http::get_header(response.headers, "content-type")) {
    observed.content_type = std::string_view(*content_type);
  }
  observed.timestamp = interaction.timestamp;
  observed.elapsed = response.elapsed;
  observed.status = response.status;
  return observed;
}

}  // namespace vt::core
