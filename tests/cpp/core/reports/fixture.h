// Hand-built coverage models for the report tests: records and counters are set directly, as the
// tracer would leave them, without loading a document.
#pragma once

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/model.h"
#include "http/methods.h"
#include "jcover/keyword_map.h"

namespace vt::core::reports::testing {

using jcover::EntryKind;
using jcover::KeywordEntry;
using jcover::Polarity;

inline KeywordEntry keyword(std::uint64_t valid, std::uint64_t invalid, Polarity polarity = Polarity::both,
                            double covered_at = 0.0) {
  KeywordEntry entry;
  entry.valid = valid;
  entry.invalid = invalid;
  entry.covered_at = covered_at;
  entry.kind = EntryKind::keyword;
  entry.polarity = static_cast<std::uint8_t>(polarity);
  return entry;
}

inline KeywordEntry entry_of(EntryKind kind, std::uint64_t valid, std::uint64_t invalid = 0,
                             double covered_at = 0.0, std::uint8_t polarity_or_reason = 0) {
  KeywordEntry entry;
  entry.valid = valid;
  entry.invalid = invalid;
  entry.covered_at = covered_at;
  entry.kind = kind;
  entry.polarity = polarity_or_reason;
  return entry;
}

inline jcover::KeywordMap keyword_map(
    std::initializer_list<std::pair<const std::string, KeywordEntry>> entries, std::uint64_t presence = 0,
    double all_covered_at = 0.0) {
  jcover::KeywordMap map{jcover::KeywordEntries(entries)};
  map.presence_count = presence;
  map.all_covered_at = all_covered_at;
  return map;
}

inline Parameter parameter(ParameterLocation location, std::string name, jcover::KeywordMap keywords) {
  Parameter result;
  result.location = location;
  result.name = std::move(name);
  result.keywords = std::move(keywords);
  return result;
}

// Parameters whose one keyword ("/type") is full and which were seen; seen with the keyword
// not full; never seen.
inline Parameter covered_parameter(ParameterLocation location, std::string name) {
  return parameter(location, std::move(name), keyword_map({{"/type", keyword(1, 1)}}, 1));
}
inline Parameter partial_parameter(ParameterLocation location, std::string name) {
  return parameter(location, std::move(name), keyword_map({{"/type", keyword(1, 0)}}, 1));
}
inline Parameter missed_parameter(ParameterLocation location, std::string name) {
  return parameter(location, std::move(name), keyword_map({{"/type", keyword(0, 0)}}));
}

// "200", "2XX", "XXX": an 'X' leaves the digit open.
inline StatusPattern pattern(std::string_view text) {
  StatusPattern result;
  for (std::size_t i = 0; i < 3 && i < text.size(); ++i) {
    if (text[i] != 'X') result.digits[i] = static_cast<std::uint8_t>(text[i] - '0');
  }
  return result;
}

inline ContentCoverage body(std::string media_type, std::uint64_t hits, jcover::KeywordMap keywords = {}) {
  ContentCoverage result;
  result.media_type = std::move(media_type);
  result.hits = hits;
  result.keywords = std::move(keywords);
  return result;
}

inline ResponseEntry response(std::string_view status, std::uint32_t count, float elapsed = 0.0f,
                              double first_seen = 0.0) {
  ResponseEntry result;
  result.pattern = pattern(status);
  result.count = count;
  result.total_elapsed = elapsed;
  result.first_seen = first_seen;
  return result;
}

inline UnexpectedResponse unexpected(std::uint16_t status, std::uint32_t count, float elapsed) {
  UnexpectedResponse result;
  result.status = status;
  result.count = count;
  result.total_elapsed = elapsed;
  return result;
}

// The operation for method under path, creating the path item (appended) on first use.
inline Operation& add_operation(CoverageModel& model, const std::string& path, http::Method method) {
  PathItem* item = model.find_path(path);
  if (item == nullptr) {
    model.path_index.emplace(path, model.paths.size());
    model.paths.emplace_back();
    model.paths.back().path = path;
    item = &model.paths.back();
  }
  return operation_entry(item->methods, method);
}

// Two paths, three operations, with every kind of keyword entry, documented, default and
// undocumented responses, shadowing, an unroutable path and recorded errors.
//
// GET /pets (operationId listPets, hit 3 times)
//   query "limit", present twice: "/type" full (both outcomes), "/minimum" partial (valid only),
//     "/maximum" full (valid-only keyword, valid), "/multipleOf" partial (invalid-only keyword,
//     valid only), "/enum" miss, "/$ref" never counted, "/enum/0" an alternative, "" the root
//     schema node (valid), "/example" seen, "/default" unseen, "/pattern" untraceable.
//   header "X-Trace", never present: "/type" miss.
//   200 (3 hits, 0.3 s) with an application/json body: "/type" conforming, "/properties/id/type"
//     mixed, "/required" violating, "/properties/name/minLength" never reached, "" and "/$ref"
//     not counted; 4XX never seen; default (1 hit); undocumented 418 twice and 503 once.
//   errors "b", "a", "ab".
// POST /pets, never hit: a request body "application/json", never present, "/type" miss; 201 unseen.
// /pets/{id} is unroutable (invalid_param):
//   DELETE, never hit, shadowed by "/pets/{petId}".
//   GET, hit once although shadowed by "/pets/{petId}".
inline CoverageModel pets_model() {
  CoverageModel model;
  model.location = "specs/pets.yaml";
  model.unroutable.emplace("/pets/{id}", UnroutableReason::invalid_param);

  Operation& list = add_operation(model, "/pets", http::Method::get);
  list.operation_id = "listPets";
  list.hits = 3;
  list.first_hit = 100.0;
  list.parameters.push_back(parameter(ParameterLocation::query, "limit",
                                      keyword_map(
                                          {
                                              {"", entry_of(EntryKind::schema_node, 2)},
                                              {"/type", keyword(2, 1, Polarity::both, 101.0)},
                                              {"/minimum", keyword(2, 0)},
                                              {"/maximum", keyword(1, 0, Polarity::valid_only, 102.0)},
                                              {"/multipleOf", keyword(1, 0, Polarity::invalid_only)},
                                              {"/enum", keyword(0, 0)},
                                              {"/enum/0", entry_of(EntryKind::alternative, 2)},
                                              {"/$ref", keyword(0, 0)},
                                              {"/example", entry_of(EntryKind::example, 1, 0, 103.0)},
                                              {"/default", entry_of(EntryKind::example, 0)},
                                              {"/pattern", entry_of(EntryKind::untraceable, 0, 0, 0.0, 0)},
                                          },
                                          2)));
  list.parameters.push_back(
      parameter(ParameterLocation::header, "X-Trace",
                keyword_map({{"", entry_of(EntryKind::schema_node, 0)}, {"/type", keyword(0, 0)}})));
  ResponseEntry ok = response("200", 3, 0.1f + 0.1f + 0.1f, 104.0);
  ok.bodies.push_back(body("application/json", 3,
                           keyword_map({
                               {"", keyword(3, 0)},
                               {"/$ref", keyword(0, 1)},
                               {"/type", keyword(3, 0)},
                               {"/properties/id/type", keyword(1, 2)},
                               {"/required", keyword(0, 1)},
                               {"/properties/name/minLength", keyword(0, 0)},
                               {"/properties/name", entry_of(EntryKind::schema_node, 3)},
                           })));
  list.response_coverage.responses.push_back(std::move(ok));
  list.response_coverage.responses.push_back(response("4XX", 0));
  list.response_coverage.has_default = true;
  list.response_coverage.default_response.count = 1;
  list.response_coverage.default_response.total_elapsed = 0.5f;
  list.response_coverage.default_response.first_seen = 105.0;
  list.response_coverage.unexpected_responses.push_back(unexpected(418, 2, 1.0f));
  list.response_coverage.unexpected_responses.push_back(unexpected(503, 1, 0.25f));
  list.errors = {"b", "a", "ab"};

  Operation& create = add_operation(model, "/pets", http::Method::post);
  create.parameters.push_back(
      parameter(ParameterLocation::body, "application/json", keyword_map({{"/type", keyword(0, 0)}})));
  create.response_coverage.responses.push_back(response("201", 0));

  Operation& remove = add_operation(model, "/pets/{id}", http::Method::delete_);
  remove.shadowed_by = "/pets/{petId}";

  Operation& fetch = add_operation(model, "/pets/{id}", http::Method::get);
  fetch.shadowed_by = "/pets/{petId}";
  fetch.hits = 1;
  fetch.first_hit = 100.0;
  return model;
}

}  // namespace vt::core::reports::testing
