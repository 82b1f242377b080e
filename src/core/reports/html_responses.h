// The responses and examples sections of an operation on the HTML report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/operation.h"
#include "json/value.h"

namespace vt::core::reports {

// One example or default value of a parameter's schema and whether a test sent it.
struct ExampleRow {
  std::string label;         // "Body: {media type}", or "Path", "Query", "Header", "Cookie", "Form Data"
  std::string display_path;  // example_display_path for bodies, the parameter's name otherwise
  const json::Value* value = nullptr;  // inside the parameter's hydrated schema
  bool used = false;
};

// The row of the example entry at `pointer` of the parameter. Stops the call with "Should be
// present" when the pointer names no value of the schema (a broken model).
ExampleRow make_example_row(const Parameter& parameter, std::string_view pointer,
                            const jcover::KeywordEntry& entry);

// For an operation that was called: documented, default and undocumented responses.
void write_responses_section(std::string& out, const Operation& operation);
// For an operation never called; nothing when it documents no response.
void write_expected_responses_section(std::string& out, const Operation& operation);
// Sorts the rows by label (stable) and writes them; nothing when there are none.
void write_examples_section(std::string& out, std::vector<ExampleRow>& rows);

// "info", "success", "redirect", "client", "server" by the first character, "default" otherwise.
std::string_view response_status_label(std::string_view status);
// The reason phrase of common statuses; empty for the others.
std::string_view status_reason_phrase(std::uint16_t status);
// A short name for the place of an example inside a body schema: "user.name.example", "0".
std::string example_display_path(std::string_view pointer);

}  // namespace vt::core::reports
