// Loading small documents and picking out what the operation builders made of them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/load/model_loader.h"
#include "core/model.h"
#include "core/response.h"
#include "http/methods.h"
#include "jcover/keyword_map.h"
#include "json/reader.h"

namespace vt::core::testing {

inline json::Value parse(std::string_view text) {
  auto value = json::parse_json_text(text);
  EXPECT_TRUE(value.ok()) << (value.ok() ? "" : value.message()) << "\n" << text;
  return value.ok() ? std::move(value).value() : json::Value();
}

// A document with one path "/p" whose GET operation is `operation` (JSON text); `extra` holds
// further top-level members (with a trailing comma), such as components.
inline std::string one_operation(std::string_view header, std::string_view operation,
                                 std::string_view extra = "") {
  std::string text = "{";
  text += header;
  text += ", ";
  text += extra;
  text += R"("paths": {"/p": {"get": )";
  text += operation;
  text += "}}}";
  return text;
}

inline constexpr std::string_view kOpenApi30 = R"("openapi": "3.0.3")";
inline constexpr std::string_view kOpenApi31 = R"("openapi": "3.1.0")";
inline constexpr std::string_view kSwagger20 = R"("swagger": "2.0")";

inline const Operation* find_operation(const CoverageModel& model, std::string_view path,
                                       std::string_view method) {
  const PathItem* item = model.find_path(path);
  if (item == nullptr) return nullptr;
  return operation_for_method(item->methods, http::parse_method_name(method));
}

// Keeps the model alive beside the operation of interest.
struct Loaded {
  json::Value document;
  CoverageModel model;
  const Operation* operation = nullptr;
};

inline Loaded load_operation(const std::string& text, std::string_view path = "/p",
                             std::string_view method = "GET") {
  Loaded loaded;
  loaded.document = parse(text);
  loaded.model = build_coverage_model(loaded.document, std::nullopt, std::nullopt);
  loaded.operation = find_operation(loaded.model, path, method);
  EXPECT_NE(loaded.operation, nullptr) << text;
  return loaded;
}

inline const Parameter* find_parameter(const Operation& operation, ParameterLocation location,
                                       std::string_view name) {
  for (const Parameter& parameter : operation.parameters) {
    if (parameter.location == location && parameter.name == name) return &parameter;
  }
  return nullptr;
}

inline std::vector<std::string> parameter_names(const Operation& operation) {
  std::vector<std::string> names;
  for (const Parameter& parameter : operation.parameters) {
    names.push_back(std::string(parameter_location_word(parameter.location)) + ":" + parameter.name);
  }
  return names;
}

inline std::vector<BuildError::Kind> error_kinds(const CoverageModel& model) {
  std::vector<BuildError::Kind> kinds;
  for (const BuildErrorRecord& record : model.build_errors) kinds.push_back(record.error.kind);
  return kinds;
}

// "kind/second byte" of the entry at the pointer, "-" when there is none: "0/1" is a valid-only
// keyword, "3/1" a trivially true schema node, "4/0" an invalid pattern.
inline std::string entry_code(const jcover::KeywordEntries& entries, const std::string& pointer) {
  auto found = entries.find(pointer);
  if (found == entries.end()) return "-";
  return std::to_string(static_cast<int>(found->second.kind)) + "/" + std::to_string(found->second.polarity);
}
inline std::string entry_code(const jcover::KeywordMap& map, std::string_view pointer) {
  std::uint32_t found = map.find(pointer);
  if (found == jcover::KeywordLayout::kNone) return "-";
  return std::to_string(static_cast<int>(map.layout().kind(found))) + "/" +
         std::to_string(map.layout().polarity(found));
}

}  // namespace vt::core::testing
