/*
 * Builds a fixed set of sample request values and renders the samples of one parameter location as
 * a panel. build_suggestion_samples assembles JSON objects with the small text, texts and sample
 * helpers. write_suggestions_section counts the matching samples for its header badge and then
 * passes each one to write_item. write_item pretty-prints the value and puts the text into the
 * copy button's data attribute. It shows the value whole or, past kPreviewLines lines, as a
 * preview with the full text hidden behind a "Show more" button.
 */
#include "core/reports/html_suggestions.h"

#include <utility>

#include "core/reports/html_escape.h"
#include "core/reports/html_format.h"
#include "json/writer.h"

namespace vt::core::reports {

namespace {

// Longer samples show this many lines and a "Show more" button.
constexpr std::size_t kPreviewLines = 15;

// Wraps a string as a JSON string value. `texts` does the same for each item and collects them
// into a JSON array.
json::Value text(std::string value) { return json::Value::string(std::move(value)); }

json::Value texts(std::initializer_list<const char*> items) {
  json::Array array;
  for (const char* item : items) array.push_back(text(item));
  return json::Value::array(std::move(array));
}

// The members become the sample's object value; `negative` marks it as an "Invalid" sample.
SuggestionSample sample(ParameterLocation location, bool negative, json::Object members) {
  return SuggestionSample{json::Value::object(std::move(members)), location, negative};
}

// A nested object used as the "user" member of the larger body sample, so that sample
// pretty-prints past the preview limit.
json::Value administrator() {
  return json::Value::object({
      {"email", text("admin@example.com")},
      {"metadata", json::Value::object({{"created_at", text("2024-01-15T10:30:00Z")},
                                        {"last_login", text("2024-06-25T09:00:00Z")},
                                        {"updated_at", text("2024-06-20T14:45:00Z")}})},
      {"name", text("Admin User")},
      {"permissions", texts({"read", "write", "delete", "admin"})},
      {"role", text("administrator")},
  });
}

// Counts newlines, plus one for a last line that has no newline. "a\nb" and "a\nb\n" both give 2,
// and "" gives 1.
std::size_t line_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += c == '\n' ? 1 : 0;
  return text.ends_with('\n') ? count : count + 1;
}

// The pretty-printed text is used up to three times: escaped into the copy button's data-value, in
// the preview and in the full block.
void write_item(std::string& out, const SuggestionSample& sample) {
  const std::string json_text = json::write_pretty(sample.value);
  append_all(out, "<div class=\"suggestion-item ",
             sample.is_negative ? "suggestion-negative" : "suggestion-positive",
             "\"><div class=\"suggestion-label\"><span class=\"suggestion-polarity\">",
             sample.is_negative ? "Invalid" : "Valid",
             "</span></div><div class=\"suggestion-value-container\"><button class=\"suggestion-copy\" "
             "type=\"button\" data-value=\"");
  escape_html_text(out, json_text);
  out += "\"><svg><use href=\"#icon-copy\"/></svg></button>";
  // Text of 15 lines or fewer is shown whole. At 16 lines the first 15 go into the truncated
  // preview, and the full text follows in a hidden pre together with the expand button.
  if (line_count(json_text) <= kPreviewLines) {
    out += "<pre class=\"suggestion-value\">";
    escape_html_content(out, json_text);
    out += "</pre>";
  } else {
    out += "<div class=\"suggestion-value-wrapper truncated\"><pre class=\"suggestion-value truncated\">";
    const std::vector<std::string_view> lines = split_text_lines(json_text);
    // A newline is appended after each preview line.
    for (std::size_t i = 0; i < kPreviewLines && i < lines.size(); ++i) {
      escape_html_content(out, lines[i]);
      out.push_back('\n');
    }
    out += "</pre></div><pre class=\"suggestion-value-full\" style=\"display:none\">";
    escape_html_content(out, json_text);
    out +=
        "</pre><button class=\"suggestion-expand\" type=\"button\"><svg viewBox=\"0 0 12 12\"><use "
        "href=\"#icon-arrow\"/></svg>Show more</button>";
  }
  out += "</div></div>";
}

}  // namespace

// The reserve of 13 matches the pushes below. Samples come in location order: path, query, header,
// cookie, body, form data. Each location has a valid sample and then an invalid one, and body has
// a second valid sample, the nested one.
std::vector<SuggestionSample> build_suggestion_samples() {
  using L = ParameterLocation;
  std::vector<SuggestionSample> samples;
  samples.reserve(13);
  samples.push_back(sample(L::path, false, {{"id", text("550e8400-e29b-41d4-a716-446655440000")}}));
  samples.push_back(sample(L::path, true, {{"id", text("not-a-uuid")}}));
  samples.push_back(
      sample(L::query, false, {{"limit", text("10")}, {"offset", text("0")}, {"status", text("active")}}));
  samples.push_back(sample(L::query, true, {{"limit", text("-1")}, {"status", text("invalid_status")}}));
  samples.push_back(sample(L::header, false,
                           {{"Authorization", text("Bearer eyJhbGciOiJIUzI1NiJ9.c2FtcGxlLXRva2VuMQ")},
                            {"X-Request-ID", text("req-123-456")}}));
  samples.push_back(sample(L::header, true, {{"Authorization", text("")}}));
  samples.push_back(sample(L::cookie, false, {{"session_id", text("sess_4f2a9c7e1b3d")}}));
  samples.push_back(sample(L::cookie, true, {{"session_id", text("")}}));
  samples.push_back(sample(
      L::body, false,
      {{"email", text("test.user@example.com")}, {"name", text("Test User")}, {"status", text("active")}}));
  samples.push_back(
      sample(L::body, true, {{"email", text("not-an-email")}, {"status", text("invalid_status")}}));
  samples.push_back(sample(L::body, false,
                           {{"settings", json::Value::object({{"language", text("en")},
                                                              {"notifications", json::Value::boolean(true)},
                                                              {"theme", text("dark")},
                                                              {"timezone", text("UTC")}})},
                            {"tags", texts({"premium", "verified", "active"})},
                            {"user", administrator()}}));
  samples.push_back(
      sample(L::form_data, false,
             {{"description", text("Uploaded document")}, {"file_name", text("document.pdf")}}));
  samples.push_back(sample(L::form_data, true, {{"file_name", text("")}}));
  return samples;
}

// The first pass only counts the samples of `location` for the badge, and the call writes nothing
// when the count is zero. The second pass writes the matching samples in vector order.
void write_suggestions_section(std::string& out, const std::vector<SuggestionSample>& samples,
                               ParameterLocation location) {
  std::size_t selected = 0;
  for (const SuggestionSample& sample : samples) selected += sample.location == location ? 1 : 0;
  if (selected == 0) return;
  out +=
      "<div class=\"suggestions-section\"><div class=\"suggestions-header\">Uncovered Scenarios <span "
      "class=\"suggestions-count\">";
  append_decimal(out, selected);
  out += "</span></div><div class=\"suggestions-list\">";
  for (const SuggestionSample& sample : samples) {
    if (sample.location == location) write_item(out, sample);
  }
  out += "</div></div>";
}

}  // namespace vt::core::reports
