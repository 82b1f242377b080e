/*
 * Writes one accordion per API operation and gathers the accordions into groups for the HTML
 * report. write_operation_accordion computes the parameter figures and picks a covered, partial or
 * uncovered state. It counts that state on the page and writes the header and body at the end of
 * page.out. It then moves that text into the operation's group and cuts page.out back.
 * write_operation_groups later writes every group in key order, with "other" last, around its
 * collected accordion HTML. An operation's group comes from its first non-blank tag, or else from
 * its first path segment that is not skipped.
 */
#include "core/reports/html_operations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "core/reports/counting.h"
#include "core/reports/html_escape.h"
#include "core/reports/html_format.h"
#include "core/reports/html_parameters.h"
#include "core/reports/html_responses.h"
#include "core/reports/html_suggestions.h"
#include "util/ascii.h"
#include "util/white_space.h"

namespace vt::core::reports {

namespace {

enum class RowState { covered, partial, uncovered };

std::string_view row_state_word(RowState state) {
  switch (state) {
    case RowState::covered:
      return "covered";
    case RowState::partial:
      return "partial";
    default:
      return "uncovered";
  }
}

std::string_view row_state_icon(RowState state) {
  switch (state) {
    case RowState::covered:
      return "check";
    case RowState::partial:
      return "half";
    default:
      return "x";
  }
}

// What the accordion header and the group sums need of the operation's parameters.
struct OperationFigures {
  std::uint64_t parameters = 0;
  std::uint64_t counted = 0;
  std::uint64_t full = 0;
  float percent = 100.0f;  // full * 100 / counted in single precision; 100 without counted keywords
  std::vector<ExampleRow> examples;
};

// Counts a parameter's keywords only when is_counted_keyword accepts them; only uncounted entries
// of the example kind become example rows. Examples are sorted within each parameter, so rows
// follow the parameter order first and the pointer order second.
OperationFigures operation_figures(const Operation& operation) {
  OperationFigures figures;
  std::vector<std::pair<std::string_view, jcover::KeywordEntry>> examples;
  for (const Parameter& parameter : operation.parameters) {
    ++figures.parameters;
    // The buffer is reused for each parameter, so clearing it keeps one parameter's examples from
    // being sorted with the next one's.
    examples.clear();
    for (const auto& [pointer, entry] : parameter.keywords) {
      if (is_counted_keyword(pointer, entry)) {
        ++figures.counted;
        if (is_full(entry)) ++figures.full;
      } else if (entry.kind == jcover::EntryKind::example) {
        examples.emplace_back(pointer, entry);
      }
    }
    // The map has no order of its own; the pointer order keeps the page reproducible.
    std::sort(examples.begin(), examples.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [pointer, entry] : examples) {
      figures.examples.push_back(make_example_row(parameter, pointer, entry));
    }
  }
  if (figures.counted > 0) {
    // Single precision matches the float overload of plain_number_text used in the header. For 1
    // full of 3 counted the result is about 33.333332.
    figures.percent = static_cast<float>(figures.full) * 100.0f / static_cast<float>(figures.counted);
  }
  return figures;
}

// The checks run in a fixed order. Any error makes the row uncovered. Without hits, the row is
// partial only when shadowed_by is set. With hits and no counted keywords, it is covered.
// Otherwise it is partial or uncovered by the percent.
RowState row_state(const Operation& operation, const OperationFigures& figures) {
  if (!operation.errors.empty()) return RowState::uncovered;
  if (operation.hits == 0) return operation.shadowed_by ? RowState::partial : RowState::uncovered;
  if (figures.counted == 0 || figures.full == figures.counted) return RowState::covered;
  // Here full is below counted, so the percent is above zero exactly when at least one keyword is
  // full. For 0 full of 4 counted the row is uncovered.
  return figures.percent > 0.0f ? RowState::partial : RowState::uncovered;
}

struct LocationSection {
  ParameterLocation location;
  std::string_view title;
};

// The order of the sections inside an accordion.
constexpr std::array<LocationSection, 6> kSections = {{
    {ParameterLocation::path, "Path Parameters"},
    {ParameterLocation::query, "Query Parameters"},
    {ParameterLocation::header, "Headers"},
    {ParameterLocation::cookie, "Cookies"},
    {ParameterLocation::form_data, "Form Parameters"},
    {ParameterLocation::body, "Body"},
}};

// Declared order kept within each location; indexed by the location code.
using ParametersByLocation = std::array<std::vector<const Parameter*>, 6>;

// A parameter whose location code is 6 or higher fits no slot and shows in no section.
ParametersByLocation group_parameters_by_location(const Operation& operation) {
  ParametersByLocation lists;
  for (const Parameter& parameter : operation.parameters) {
    const auto code = static_cast<std::size_t>(parameter.location);
    if (code < lists.size()) lists[code].push_back(&parameter);
  }
  return lists;
}

// Every message is split into lines, and all lines of all messages are joined by <br>. A message
// with a line feed therefore shows as several lines.
void write_errors(std::string& out, const Operation& operation) {
  // The set has no order of its own; sorting keeps the page reproducible.
  std::vector<std::string_view> messages(operation.errors.begin(), operation.errors.end());
  std::sort(messages.begin(), messages.end());
  out += "<div class=\"op-errors\">";
  bool first = true;
  for (std::string_view message : messages) {
    for (std::string_view line : split_text_lines(message)) {
      if (!first) out += "<br>";
      first = false;
      escape_html_content(out, line);
    }
  }
  out += "</div>";
}

// number links the hidden checkbox id to the label's for attribute, so each accordion opens on its
// own. --pct is forced to 0 for uncovered rows. An operation with errors and no counted keywords
// still has a percent of 100, so this case matters.
void write_header(HtmlPage& page, const PathItem& path_item, http::Method method, const Operation& operation,
                  const OperationFigures& figures, RowState state, std::uint32_t number) {
  std::string& out = page.out;
  const std::string_view word = row_state_word(state);
  append_all(out, "\n<div class=\"accordion\" data-covered=\"", word, "\"",
             operation.deprecated ? " data-deprecated=\"true\"" : "",
             ">\n    <input type=\"checkbox\" id=\"acc-toggle");
  append_decimal(out, number);
  out += "\">\n    <label for=\"acc-toggle";
  append_decimal(out, number);
  append_all(
      out, "\" class=\"accordion-header magnitude state-", word, operation.deprecated ? " deprecated" : "",
      "\" style=\"--pct: ", state == RowState::uncovered ? "0" : plain_number_text(figures.percent),
      "\">\n        <span class=\"row-status\" aria-hidden=\"true\"><svg width=\"11\" height=\"11\"><use "
      "href=\"#icon-",
      row_state_icon(state), "\"/></svg></span>\n        <span class=\"method ");
  const std::string_view name = http::method_name(method);
  // Only the class name is lowercased; the visible method text keeps the case method_name gives.
  for (char c : name) out.push_back(util::ascii_lower(c));
  append_all(out, "\">", name, "</span>\n        <span class=\"operation path\" data-search=\"");
  // The path is escaped as an attribute twice, for data-search and title, and then written once
  // more as element text with its variables highlighted.
  escape_html_text(out, path_item.path);
  out += "\" title=\"";
  escape_html_text(out, path_item.path);
  out += "\">";
  highlight_path_template(out, path_item.path);
  append_all(out, "</span>\n        <div class=\"stat-stack", figures.parameters == 0 ? " dim" : "",
             "\"><span class=\"n\">");
  append_decimal(out, figures.parameters);
  append_all(out, "</span><span class=\"l\">", figures.parameters == 1 ? "parameter" : "parameters",
             "</span></div>\n        <div class=\"stat-stack", figures.counted == 0 ? " dim" : "",
             "\"><span class=\"n\">");
  append_decimal(out, figures.counted);
  append_all(
      out, "</span><span class=\"l\">", figures.counted == 1 ? "keyword" : "keywords",
      "</span></div>\n        <div class=\"coverage-cell\">\n            <div class=\"progress-bar\"><div "
      "class=\"progress-fill\"></div></div>\n            <span class=\"progress-text\">");
  // Rounding down keeps a partial row from showing 100. For example, 99.9 shows as 99.
  append_decimal(out, static_cast<std::uint64_t>(std::floor(figures.percent)));
  out +=
      "<span class=\"unit\">%</span></span>\n        </div>\n        <span class=\"accordion-arrow\" "
      "aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use href=\"#icon-arrow\"/></svg></span>\n    "
      "</label>\n    ";
}

// With hits, every location section is written, each followed by suggestions when samples exist,
// then the responses and examples. Without hits, uncovered sections and expected responses are
// written only if something is declared. An operation that declares nothing gets an empty detail
// block. view_written is shared by every section of one accordion.
void write_body(HtmlPage& page, const Operation& operation, OperationFigures& figures) {
  std::string& out = page.out;
  out += "<div class=\"accordion-content\"><div class=\"op-detail\">";
  if (!operation.errors.empty()) write_errors(out, operation);
  if (operation.hits > 0) {
    const ParametersByLocation lists = group_parameters_by_location(operation);
    bool view_written = false;
    std::vector<SuggestionSample> samples;
    // Samples are built once per accordion, and only when the page options ask for suggestions.
    if (page.options.show_suggestions) samples = build_suggestion_samples();
    for (const LocationSection& section : kSections) {
      const auto& list = lists[static_cast<std::size_t>(section.location)];
      write_parameter_section(page.schema_views, out, section.title, list, view_written);
      if (!list.empty() && !samples.empty()) write_suggestions_section(out, samples, section.location);
    }
    write_responses_section(out, operation);
    write_examples_section(out, figures.examples);
  } else if (!operation.parameters.empty() || !operation.response_coverage.responses.empty() ||
             operation.response_coverage.has_default) {
    const ParametersByLocation lists = group_parameters_by_location(operation);
    bool view_written = false;
    for (const LocationSection& section : kSections) {
      write_uncovered_parameter_section(page.schema_views, out, section.title,
                                        lists[static_cast<std::size_t>(section.location)], view_written);
    }
    write_expected_responses_section(out, operation);
  }
  out += "\n</div></div>\n</div>";
}

// group_index maps a key to its position in page.groups. The first operation with a key creates
// the group and sets its display name; later operations keep that name. The returned reference
// points into page.groups, so it must not be held across another call that may add a group.
OperationGroup& group_for(HtmlPage& page, GroupKey key) {
  auto [position, inserted] = page.group_index.try_emplace(key.key, page.groups.size());
  if (inserted) {
    OperationGroup group;
    group.key = std::move(key.key);
    group.display_name = std::move(key.display_name);
    page.groups.push_back(std::move(group));
  }
  return page.groups[position->second];
}

// Only lowercase ASCII letters and digits pass; such a tag is used as its own key without
// slugifying.
bool is_small_alphanumeric(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || util::is_ascii_digit(c); });
}

// Skips empty segments, "api" in any case, "v1" to "v3", and whole template variables. For
// "/api/v2/users/{id}" the segments "", "api" and "v2" are skipped, and "users" becomes the key.
bool is_skipped_segment(std::string_view segment) {
  if (segment.empty() || util::equal_ignoring_ascii_case(segment, "api")) return true;
  if (segment.size() == 2 && (segment[0] == 'v' || segment[0] == 'V') && segment[1] >= '1' &&
      segment[1] <= '3') {
    return true;
  }
  return segment.starts_with('{') && segment.ends_with('}');
}

}  // namespace

// Each run of characters that are not ASCII letters or digits becomes one hyphen, but never at the
// start or the end. "Pet Store!" gives "pet-store", and a text of punctuation alone gives the
// empty text.
std::string slugify_tag(std::string_view text) {
  std::string slug;
  bool after_separator = false;
  for (char c : text) {
    if (util::is_ascii_alpha(static_cast<unsigned char>(c)) ||
        util::is_ascii_digit(static_cast<unsigned char>(c))) {
      if (after_separator && !slug.empty()) slug.push_back('-');
      slug.push_back(util::ascii_lower(c));
      after_separator = false;
    } else {
      after_separator = true;
    }
  }
  return slug;
}

// Only the first tag that is non-blank after trimming Unicode white space decides, and later tags
// are ignored. If its slug is empty, the key is "other" while the trimmed tag stays the display
// name.
GroupKey group_key_for_operation(const Operation& operation, std::string_view path_template) {
  for (const std::string& tag : operation.tags) {
    const std::string_view trimmed = util::trim_unicode_white_space(tag);
    if (trimmed.empty()) continue;
    if (is_small_alphanumeric(trimmed)) return GroupKey{std::string(trimmed), std::string(trimmed)};
    std::string slug = slugify_tag(trimmed);
    return GroupKey{slug.empty() ? std::string("other") : std::move(slug), std::string(trimmed)};
  }
  // Without a usable tag, the first segment that is not skipped, lowercased, becomes both key and
  // display name. If every segment is skipped, as in "/{id}", the group is "other".
  std::string_view rest = path_template;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (!is_skipped_segment(segment)) {
      std::string key;
      for (char c : segment) key.push_back(util::ascii_lower(c));
      return GroupKey{key, key};
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return GroupKey{"other", "other"};
}

// "other" sorts after every other key and is never less than itself. Other keys compare bytewise.
bool group_is_less(const OperationGroup& a, const OperationGroup& b) {
  const bool a_other = a.key == "other";
  const bool b_other = b.key == "other";
  if (a_other || b_other) return !a_other && b_other;
  return a.key < b.key;
}

void write_operation_accordion(HtmlPage& page, const PathItem& path_item, http::Method method,
                               const Operation& operation) {
  OperationFigures figures = operation_figures(operation);
  const RowState state = row_state(operation, figures);
  switch (state) {
    case RowState::covered:
      ++page.covered;
      break;
    case RowState::partial:
      ++page.partial;
      break;
    default:
      ++page.uncovered;
      break;
  }
  if (operation.deprecated) ++page.deprecated;
  // Accordion numbers start at 1 and are unique within the page; they feed the checkbox ids.
  const std::uint32_t number = ++page.accordions;

  // The accordion is written at the end of page.out and then moved out from this offset. page.out
  // must gain nothing else between here and the resize below.
  const std::size_t start = page.out.size();
  write_header(page, path_item, method, operation, figures, state, number);
  write_body(page, operation, figures);

  // The group is looked up only after writing, so growth of page.groups cannot affect the text
  // being written.
  OperationGroup& group = group_for(page, group_key_for_operation(operation, path_item.path));
  group.html.append(page.out, start);
  page.out.resize(start);
  ++group.operations;
  switch (state) {
    case RowState::covered:
      ++group.covered;
      break;
    case RowState::partial:
      ++group.partial;
      break;
    default:
      ++group.uncovered;
      break;
  }
  // Groups add up keyword counts rather than averaging row percents, so the group percent is
  // weighted by keywords.
  group.full_keywords += figures.full;
  group.total_keywords += figures.counted;
}

void write_operation_groups(HtmlPage& page) {
  std::vector<const OperationGroup*> order;
  order.reserve(page.groups.size());
  for (const OperationGroup& group : page.groups) order.push_back(&group);
  std::stable_sort(order.begin(), order.end(),
                   [](const OperationGroup* a, const OperationGroup* b) { return group_is_less(*a, *b); });
  std::string& out = page.out;
  for (const OperationGroup* group : order) {
    // A group with no counted keywords shows 100. For 2 full of 3 the percent is 66.666…, tenths
    // is floor(666.66) = 666, and "66.6%" is written.
    const double percent = group->total_keywords == 0 ? 100.0
                                                      : static_cast<double>(group->full_keywords) * 100.0 /
                                                            static_cast<double>(group->total_keywords);
    const auto tenths = static_cast<std::uint64_t>(std::floor(percent * 10.0));
    out += "\n<details class=\"group\" id=\"group-";
    // The key is escaped as an attribute in the id, data-group and the anchor's href, so the link
    // matches the id.
    escape_html_text(out, group->key);
    out += "\" data-group=\"";
    escape_html_text(out, group->key);
    append_all(
        out,
        "\" open>\n    <summary class=\"group-head magnitude\" style=\"--pct: ", plain_number_text(percent),
        "\">\n        <span class=\"group-chev\" aria-hidden=\"true\"><svg width=\"10\" height=\"10\"><use "
        "href=\"#icon-arrow\"/></svg></span>\n        <span class=\"group-name\">");
    escape_html_content(out, group->display_name);
    out += "</span>\n        <span class=\"group-count\">\n            <span class=\"ops\">";
    append_decimal(out, group->operations);
    append_all(out, group->operations == 1 ? " operation" : " operations",
               "</span>\n            <span class=\"b ok", group->covered == 0 ? " zero" : "", "\">");
    append_decimal(out, group->covered);
    append_all(out, " covered</span>\n            <span class=\"b wn", group->partial == 0 ? " zero" : "",
               "\">");
    append_decimal(out, group->partial);
    append_all(out, " partial</span>\n            <span class=\"b bd", group->uncovered == 0 ? " zero" : "",
               "\">");
    append_decimal(out, group->uncovered);
    out +=
        " uncovered</span>\n        </span>\n        <span class=\"group-bar\"><span "
        "class=\"fill\"></span></span>\n"
        "        <span class=\"group-pct\">";
    // The tenths are written as an integer quotient and remainder, so the text always has exactly
    // one decimal. 1000 tenths give "100.0".
    append_decimal(out, tenths / 10);
    out.push_back('.');
    append_decimal(out, tenths % 10);
    out += "%</span>\n    </summary>\n    <a class=\"anchor\" href=\"#group-";
    escape_html_text(out, group->key);
    out += "\" aria-label=\"Link to ";
    escape_html_text(out, group->display_name);
    append_all(out, "\">#</a>\n    <div class=\"group-body\">", group->html, "\n    </div>\n</details>\n");
  }
}

}  // namespace vt::core::reports
