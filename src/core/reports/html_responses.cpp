/*
 * Writes the response and example parts of an operation's accordion. write_responses_section lists
 * the documented responses (each pattern, then the default) with hits and average times, and then
 * any undocumented statuses seen in traffic. write_expected_responses_section writes the same
 * documented rows with zero hits for an operation without traffic. make_example_row turns an
 * example or default keyword of a parameter schema into an ExampleRow named through
 * example_display_path. write_examples_section sorts those rows by label and writes one heading
 * per label. response_status_label gives every response row its status class from the first digit
 * of the code.
 */
#include "core/reports/html_responses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/reports/html_escape.h"
#include "core/reports/html_format.h"
#include "json/pointer.h"
#include "json/writer.h"
#include "util/ascii.h"
#include "util/invariant.h"
#include "util/white_space.h"

namespace vt::core::reports {

namespace {

// Repeated before both the documented rows and the undocumented rows.
constexpr std::string_view kColumnHeader =
    "<div class=\"op-cols\"><span class=\"ch-c\">code</span><span class=\"ch-d\">description</span><span "
    "class=\"ch-h\">hits</span><span class=\"ch-a\">avg</span></div>";

// Any location other than the four named ones gets the "Form Data" label.
std::string_view location_label(ParameterLocation location) {
  switch (location) {
    case ParameterLocation::path:
      return "Path";
    case ParameterLocation::query:
      return "Query";
    case ParameterLocation::header:
      return "Header";
    case ParameterLocation::cookie:
      return "Cookie";
    default:
      return "Form Data";
  }
}

// Milliseconds per response, in single precision, rounded half to even; "-" when the recorded
// times add up to no number (a NaN or an infinite time, or a sum beyond the float range).
void write_average(std::string& out, float total_elapsed, std::uint32_t count) {
  // Mean seconds times 1000. A zero count never reaches here, because both callers check count > 0
  // first. For example, 3 responses totalling 0.5 s give 166.67, printed as 167.
  const float average = total_elapsed / static_cast<float>(count) * 1000.0f;
  if (!std::isfinite(average)) {
    out += "<span class=\"avg\">-</span>";
    return;
  }
  char buffer[64];
  // The value is already whole when "%.0f" prints it, so no fraction appears; for example, 12.5
  // prints as 12 and 13.5 as 14.
  const int length =
      std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(std::nearbyint(average)));
  out += "<span class=\"avg\">";
  out.append(buffer, static_cast<std::size_t>(length));
  out += "<span class=\"unit\">ms</span></span>";
}

// The same text is escaped twice: once for the title attribute with escape_html_text and once for
// the content with escape_html_content.
void write_description(std::string& out, std::string_view description) {
  out += "<span class=\"desc\" title=\"";
  escape_html_text(out, description);
  out += "\">";
  escape_html_content(out, description);
  out += "</span>";
}

// A documented response's row, the default response's included: its hits, then the average time
// or, when never seen, "never seen" ("-" for the default response, whose row is never marked
// unseen).
void write_documented_row(std::string& out, std::string_view status, std::string_view description,
                          std::uint32_t count, float total_elapsed, bool is_default) {
  // The class list holds the status class, then "never" only for an unseen row that is not the
  // default. For example, "404" with no hits gives "op-resp-row client never".
  append_all(out, "<div class=\"op-resp-row ", response_status_label(status), " ",
             count == 0 && !is_default ? "never" : "", "\"><span class=\"code\">");
  escape_html_content(out, status);
  out += "</span>";
  write_description(out, description);
  out += "<span class=\"hits\">";
  append_decimal(out, count);
  out += "</span>";
  if (count > 0) {
    write_average(out, total_elapsed, count);
  } else {
    out += is_default ? "<span class=\"avg\">-</span>" : "<span class=\"avg\">never seen</span>";
  }
  out += "</div>";
}

// A present default response counts as one more documented response: 3 patterns plus a default
// give 4.
std::size_t documented_count(const ResponseCoverage& responses) {
  return responses.responses.size() + (responses.has_default ? 1 : 0);
}

// "example" or "default" when the pointer ends in such a member: the suffix's word.
std::string_view example_suffix(std::string_view p) {
  // Only the end of the pointer is checked, so "/properties/id/example" gives "example".
  if (p.ends_with("/example")) return "example";
  if (p.ends_with("/default")) return "default";
  return {};
}

// Strips a trailing ".default" or ".example" (8 characters each) and marks the last dotted part as
// the leaf. For example, "user.id.example" is written as "user." followed by a leaf span holding
// "id". Text without a dot becomes one leaf.
void write_source(std::string& out, std::string_view display_path) {
  std::string_view rest = display_path;
  if (rest.ends_with(".default")) {
    rest.remove_suffix(8);
  } else if (rest.ends_with(".example")) {
    rest.remove_suffix(8);
  }
  const std::size_t dot = rest.rfind('.');
  if (dot != std::string_view::npos) {
    escape_html_content(out, rest.substr(0, dot));
    out += ".<span class=\"leaf\">";
    escape_html_content(out, rest.substr(dot + 1));
  } else {
    out += "<span class=\"leaf\">";
    escape_html_content(out, rest);
  }
  out += "</span>";
}

void write_example_row(std::string& out, const ExampleRow& row) {
  // Unused rows get the extra "unused" class.
  out += row.used ? "<div class=\"op-example\">" : "<div class=\"op-example unused\">";
  out += "<span class=\"dot\"></span><span class=\"value\" title=\"";
  // The title always holds the compact JSON. In the visible text, arrays and objects are
  // pretty-printed and scalars are shown compact.
  escape_html_text(out, json::write_compact(*row.value));
  out += "\">";
  if (row.value->is_array() || row.value->is_object()) {
    escape_html_content(out, json::write_pretty(*row.value));
  } else {
    escape_html_content(out, json::write_compact(*row.value));
  }
  out += "</span><span class=\"source\" title=\"";
  escape_html_text(out, row.display_path);
  out += "\">";
  write_source(out, row.display_path);
  out += "</span></div>";
}

}  // namespace

ExampleRow make_example_row(const Parameter& parameter, std::string_view pointer,
                            const jcover::KeywordEntry& entry) {
  ExampleRow row;
  // A body row is labelled "Body: " plus the parameter name and is located inside the schema
  // through the pointer. Any other row uses its location word and the parameter name.
  if (parameter.is_body()) {
    row.label = "Body: " + parameter.name;
    row.display_path = example_display_path(pointer);
  } else {
    row.label = std::string(location_label(parameter.location));
    row.display_path = parameter.name;
  }
  // The pointer is resolved against the same schema the keyword map describes. A miss stops the
  // report through invariant_failed.
  row.value = json::resolve_pointer(parameter.schema, pointer);
  if (row.value == nullptr) invariant_failed("Should be present");
  // An example counts as used when its entry recorded at least one valid hit.
  row.used = entry.valid > 0;
  return row;
}

std::string_view response_status_label(std::string_view status) {
  // Surrounding Unicode white space is ignored. "default" in any ASCII case, or an empty text,
  // gives "default". Otherwise the first character decides: "2XX" or "204" gives "success", and a
  // first character outside 1 to 5 gives "default".
  const std::string_view text = util::trim_unicode_white_space(status);
  if (util::equal_ignoring_ascii_case(text, "default") || text.empty()) return "default";
  switch (text.front()) {
    case '1':
      return "info";
    case '2':
      return "success";
    case '3':
      return "redirect";
    case '4':
      return "client";
    case '5':
      return "server";
    default:
      return "default";
  }
}

// An unlisted code gives an empty view, which leaves the undocumented row's description and title
// empty.
std::string_view status_reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return {};
  }
}

// The leading "/" is dropped first. A bare "example" or "default" gives "example". A named example
// such as "examples/basic/value" gives its name, "basic".
std::string example_display_path(std::string_view pointer) {
  std::string_view p = pointer;
  if (p.starts_with('/')) p.remove_prefix(1);
  if (p.empty() || p == "example" || p == "default") return "example";
  if (p.starts_with("examples/")) {
    const std::string_view name = p.substr(9);
    return std::string(name.substr(0, name.find('/')));
  }
  if (const std::string_view word = example_suffix(p); !word.empty()) {
    // Cuts off the word and the slash before it: "properties/user/properties/name/example" leaves
    // "properties/user/properties/name".
    std::string_view before = p.substr(0, p.size() - word.size() - 1);
    std::string collected;
    std::string_view previous;
    bool first_segment = true;
    while (true) {
      const std::size_t slash = before.find('/');
      const std::string_view segment = before.substr(0, slash);
      const bool is_keyword = segment == "properties" || segment == "schemas";
      // Segments that follow "properties" or "schemas" and are not those words themselves are
      // joined with dots. The pointer above collects "user.name", so the result is
      // "user.name.example".
      if (!first_segment && !is_keyword && (previous == "properties" || previous == "schemas")) {
        if (!collected.empty()) collected.push_back('.');
        collected += segment;
      }
      first_segment = false;
      previous = segment;
      if (slash == std::string_view::npos) break;
      before.remove_prefix(slash + 1);
    }
    if (!collected.empty()) return collected + "." + std::string(word);
  }
  // Reached when nothing was collected. The last segment names the row: "content/x/foo" gives
  // "foo", while a last segment of "example" or "default" gives "example".
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return "example";
  const std::string_view last = p.substr(slash + 1);
  if (last.empty() || last == "example" || last == "default") return "example";
  return std::string(last);
}

void write_responses_section(std::string& out, const Operation& operation) {
  const ResponseCoverage& responses = operation.response_coverage;
  std::size_t received = 0;
  // Counts documented responses seen at least once, not hits: two patterns hit 5 times and 0 times
  // give 1.
  for (const ResponseEntry& response : responses.responses) received += response.count > 0 ? 1 : 0;
  if (responses.has_default && responses.default_response.count > 0) ++received;
  out += "<div class=\"op-section\"><span>Responses</span><span class=\"op-section-meta\"><b>";
  append_decimal(out, received);
  out += " of ";
  append_decimal(out, documented_count(responses));
  out += "</b> documented received</span></div>\n";
  out += kColumnHeader;
  for (const ResponseEntry& response : responses.responses) {
    write_documented_row(out, status_pattern_text(response.pattern), response.description, response.count,
                         response.total_elapsed, false);
  }
  if (responses.has_default) {
    const ResponseEntry& fallback = responses.default_response;
    write_documented_row(out, "default", fallback.description, fallback.count, fallback.total_elapsed, true);
  }
  if (responses.unexpected_responses.empty()) return;
  out += "<div class=\"op-subsection\">Undocumented <span class=\"hint\">- not in spec</span></div>";
  out += kColumnHeader;
  for (const UnexpectedResponse& response : responses.unexpected_responses) {
    std::string status;
    // The number is turned into text so response_status_label classifies it by first digit, the
    // same way as the documented rows.
    append_decimal(status, response.status);
    const std::string_view phrase = status_reason_phrase(response.status);
    append_all(out, "<div class=\"op-resp-row undocumented ", response_status_label(status),
               "\"><span class=\"code\">", status, "</span><span class=\"desc\" title=\"", phrase, "\">",
               phrase, "</span><span class=\"hits\">");
    append_decimal(out, response.count);
    out += "</span>";
    // An entry with zero hits shows "-" instead of an average.
    if (response.count > 0) {
      write_average(out, response.total_elapsed, response.count);
      out += "</div>";
    } else {
      out += "<span class=\"avg\">-</span></div>";
    }
  }
}

void write_expected_responses_section(std::string& out, const Operation& operation) {
  const ResponseCoverage& responses = operation.response_coverage;
  const std::size_t documented = documented_count(responses);
  // An operation with no documented responses gets no section at all. write_responses_section, by
  // contrast, always writes its header.
  if (documented == 0) return;
  out +=
      "<div class=\"op-section\"><span>Expected Responses</span><span class=\"op-section-meta bad\"><b>0 of ";
  append_decimal(out, documented);
  out += "</b> documented received</span></div>\n";
  out += kColumnHeader;
  // Nothing was received: every row shows no hits, whatever the entries hold.
  for (const ResponseEntry& response : responses.responses) {
    write_documented_row(out, status_pattern_text(response.pattern), response.description, 0, 0.0f, false);
  }
  if (responses.has_default) {
    write_documented_row(out, "default", responses.default_response.description, 0, 0.0f, true);
  }
}

// rows is sorted in place, so the caller's vector changes order.
void write_examples_section(std::string& out, std::vector<ExampleRow>& rows) {
  if (rows.empty()) return;
  std::size_t used = 0;
  for (const ExampleRow& row : rows) used += row.used ? 1 : 0;
  out += "<div class=\"op-section\"><span>Examples</span><span class=\"op-section-meta";
  // "ok" when every row is used, "bad" when none is, and no class in between; for example, 2 of 3
  // gets none.
  out += used == rows.size() ? " ok" : used == 0 ? " bad" : "";
  out += "\">";
  append_decimal(out, used);
  out += " / ";
  append_decimal(out, rows.size());
  out += " used</span></div>";
  // stable_sort keeps rows with equal labels in their incoming order. The loop below depends on
  // equal labels being adjacent, so it writes each heading once.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ExampleRow& a, const ExampleRow& b) { return a.label < b.label; });
  // previous points into rows, which is not changed during the loop, so the pointer stays valid.
  const std::string* previous = nullptr;
  for (const ExampleRow& row : rows) {
    if (previous == nullptr || *previous != row.label) {
      out += "<div class=\"op-examples-group-head\">";
      // The "Body: " prefix (6 characters) stays plain and only the name after it is bold.
      if (row.label.starts_with("Body: ")) {
        out += "Body: <b>";
        escape_html_content(out, std::string_view(row.label).substr(6));
      } else {
        out += "<b>";
        escape_html_content(out, row.label);
      }
      out += "</b></div>";
    }
    previous = &row.label;
    write_example_row(out, row);
  }
}

}  // namespace vt::core::reports
