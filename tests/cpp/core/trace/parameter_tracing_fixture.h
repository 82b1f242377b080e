// A loaded document and the interactions sent to it, for the parameter and body tracing tests:
// requests go through record_interaction, and the records' counters are read back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/load/model_loader.h"
#include "core/method_table.h"
#include "core/trace/state.h"
#include "http/headers.h"
#include "http/request.h"
#include "json/reader.h"

namespace vt::core::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Expected counters of one keyword entry.
struct Counts {
  // The key into a record's keywords map, a JSON pointer into the parameter's schema such as
  // "/enum/0"; the empty pointer names the schema root. The three counters default to zero, so a
  // Counts holding only a pointer expects an untouched entry.
  std::string pointer;
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
  std::uint64_t not_applicable = 0;
};

// Wraps one CoverageState built from a document text; requests sent through it are recorded into
// that state, and records are looked up by location, name and path template. state_ is emplaced in
// the constructor and never reset, so every member dereferences it without a check.
class Api {
 public:
  explicit Api(const std::string& document_text) {
    auto document = json::parse_json_text(document_text);
    // A document that does not parse fails the test with the parser's message and the full text,
    // but construction goes on.
    EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.message()) << "\n" << document_text;
    // On a parse failure the model is built from a default json::Value, so later steps still run
    // against an empty state.
    json::Value value = document.ok() ? std::move(document).value() : json::Value();
    state_.emplace(new_coverage_state(build_coverage_model(value, std::nullopt, std::nullopt), false,
                                      CoverageOptions{std::nullopt, std::nullopt, value}));
    // Build errors are reported, not fatal, so later lookups may find no record.
    EXPECT_TRUE(state_->model.build_errors.empty()) << document_text;
  }

  // ASSERT_TRUE returns only from send, so a request that cannot be built is never recorded. The
  // timestamp reaches record_interaction unchanged; the counting test uses it to check covered_at.
  void send(std::string_view method, const std::string& url, const Headers& headers = {},
            std::optional<std::string> body = std::nullopt, double timestamp = 1.0) {
    http::HeaderMap map;
    for (const auto& [name, value] : headers) http::insert_header(map, http::HeaderKey::unicode(name), value);
    auto request = http::new_request(http::parse_method_name(method), url, std::move(map), std::move(body));
    ASSERT_TRUE(request.ok()) << url;
    record_interaction(*state_, Interaction{std::move(request).value(), std::nullopt, timestamp});
  }

  // The first record of that location and name (a request body's name is its media type).
  const Parameter* find(ParameterLocation location, std::string_view name,
                        std::string_view path = "/p") const {
    // path is the document's template key such as "/p/{id}", not a request URL; a key that is not
    // in the model yields nullptr.
    const PathItem* item = state_->model.find_path(path);
    if (item == nullptr) return nullptr;
    std::size_t position = 0;
    // position is advanced by next_method_operation, so every method's operation under the path is
    // searched and the first match over all of them wins.
    while (auto entry = next_method_operation(item->methods, position)) {
      for (const Parameter& parameter : entry->second->parameters) {
        if (parameter.location == location && parameter.name == name) return &parameter;
      }
    }
    return nullptr;
  }

  // Like find, but a missing record also adds a test failure naming its location and name.
  const Parameter& record(ParameterLocation location, std::string_view name,
                          std::string_view path = "/p") const {
    const Parameter* parameter = find(location, name, path);
    if (parameter == nullptr) {
      ADD_FAILURE() << "no record " << parameter_location_word(location) << ":" << name;
      // One shared default Parameter, so a missing record reads as zero counters once the failure
      // is logged.
      static const Parameter missing;
      return missing;
    }
    return *parameter;
  }

  const CoverageState& state() const { return *state_; }

 private:
  std::optional<CoverageState> state_;
};

// Compares the counters of each listed entry; a listed pointer must exist.
inline void expect_counts(const Parameter& record, const std::vector<Counts>& expected,
                          const std::string& label) {
  for (const Counts& counts : expected) {
    // A missing pointer is a failure of its own, and continue still checks the remaining entries;
    // keywords not listed are never compared.
    if (!record.keywords.contains(counts.pointer)) {
      ADD_FAILURE() << label << ": no entry " << counts.pointer;
      continue;
    }
    const jcover::KeywordEntry entry = record.keywords.at(counts.pointer);
    EXPECT_EQ(entry.valid, counts.valid) << label << " valid " << counts.pointer;
    EXPECT_EQ(entry.invalid, counts.invalid) << label << " invalid " << counts.pointer;
    EXPECT_EQ(entry.not_applicable, counts.not_applicable) << label << " not applicable " << counts.pointer;
  }
}

}  // namespace vt::core::testing
