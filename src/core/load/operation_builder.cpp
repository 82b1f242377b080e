/*
 * Builds an operation's parameter list and hands each operation to the builder for its dialect.
 * build_operation picks the Swagger 2.0 or the OpenAPI 3 builder. Each builder fills the header,
 * then feeds the path-level parameters and then the operation's own parameters through
 * add_parameter_list into a ParameterList that wraps the operation's vector, and then adds
 * implicit path parameters. ParameterList scans the vector while it is short; past kScanLimit it
 * also keeps a hash index from location-and-name keys to positions, and merge keeps the two in
 * step. A later declaration therefore replaces an earlier one in place.
 */
#include "core/load/operation_builder.h"

#include <string>
#include <utility>
#include <variant>

#include "core/load/operation_steps.h"
#include "core/load/parameter_coverage.h"
#include "core/load/parameters.h"
#include "core/load/validator_build.h"

namespace vt::core {

void build_operation(MethodTable& table, std::string_view key, std::string_view path_key,
                     const json::Value& value, RefResolver& resolver, const json::Array& path_parameters) {
  // Only swagger2 goes to the v2 builder; every other dialect takes the v3 path.
  if (resolver.dialect() == SchemaDialect::swagger2) {
    build_operation_v2(table, key, path_key, value, resolver, path_parameters);
  } else {
    build_operation_v3(table, key, path_key, value, resolver, path_parameters);
  }
}

void fill_operation_header(Operation& operation, const json::Value& value) {
  // A "tags" that is not an array is ignored, and entries that are not strings are skipped.
  if (const json::Value* tags = value.find("tags"); tags != nullptr && tags->is_array()) {
    for (const json::Value& tag : tags->as_array()) {
      if (tag.is_string()) operation.tags.push_back(tag.as_string());
    }
  }
  if (const json::Value* id = value.find("operationId"); id != nullptr && id->is_string()) {
    operation.operation_id = id->as_string();
  }
  // Any boolean is copied, so an explicit false is stored too; a value that is not a boolean
  // leaves the field as it was.
  if (const json::Value* deprecated = value.find("deprecated");
      deprecated != nullptr && deprecated->is_bool()) {
    operation.deprecated = deprecated->as_bool();
  }
}

const json::Array& operation_parameters(const json::Value& value) {
  // A static empty array lets the function return a reference in every case without it dangling.
  static const json::Array none;
  const json::Value* parameters = value.find("parameters");
  return parameters != nullptr && parameters->is_array() ? parameters->as_array() : none;
}

std::size_t parameter_room(const json::Array& path_parameters, const json::Array& own,
                           std::string_view path_template) {
  std::size_t variables = 0;
  // Counts '{' characters, not matched pairs, so the result is an upper bound. Example: 2
  // path-level and 3 own parameters with "/a/{x}/{y}" give 7.
  for (char c : path_template) variables += c == '{' ? 1 : 0;
  return path_parameters.size() + own.size() + variables;
}

ParameterList::ParameterList(std::vector<Parameter>& parameters) : parameters_(parameters) {
  // A vector that already holds more than 16 entries is indexed at once; a shorter one is scanned
  // until merge pushes it past the limit.
  if (parameters_.size() > kScanLimit) index_all();
}

void ParameterList::index_all() {
  index_.reserve(parameters_.size() * 2);
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    // emplace keeps the first position for a repeated key, so it matches the scan branch's rule of
    // finding the first entry.
    index_.emplace(key(parameters_[i].location, parameters_[i].name), i);
  }
}

std::string ParameterList::key(ParameterLocation location, std::string_view name) {
  std::string out;
  out.reserve(name.size() + 1);
  // The location byte comes first, so the same name in two locations gives two different keys,
  // e.g. path "id" and query "id".
  out.push_back(static_cast<char>(location));
  out.append(name);
  return out;
}

std::optional<std::size_t> ParameterList::find(ParameterLocation location, std::string_view name) const {
  // An empty index means the list is still short (or empty), so a linear scan is used.
  if (index_.empty()) {
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
      if (parameters_[i].location == location && parameters_[i].name == name) return i;
    }
    return std::nullopt;
  }
  auto found = index_.find(key(location, name));
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

void ParameterList::merge(Parameter parameter) {
  if (std::optional<std::size_t> slot = find(parameter.location, parameter.name)) {
    // Replacing in place keeps the entry's position, so the index stays valid and the first
    // declaration's order is kept.
    parameters_[*slot] = std::move(parameter);
    return;
  }
  // The current size is the position the pushed entry will take.
  if (!index_.empty()) index_.emplace(key(parameter.location, parameter.name), parameters_.size());
  parameters_.push_back(std::move(parameter));
  if (index_.empty() && parameters_.size() > kScanLimit) index_all();
}

bool ParameterList::contains(ParameterLocation location, std::string_view name) const {
  return find(location, name).has_value();
}

void add_parameter_list(const json::Array& list, RefResolver& resolver, ParameterList& parameters,
                        std::vector<BuildError>& errors) {
  if (list.empty()) return;
  // The context is computed once per list from the dialect and the resolver's current media types,
  // so the v2 builder must set those before calling this.
  const std::string build_context =
      parameter_build_context(resolver.dialect(), resolver.body_media_type, resolver.form_media_type);
  for (const json::Value& entry : list) {
    const json::Value* parameter = &entry;
    if (const json::Value* ref = entry.find("$ref")) {
      auto target = resolver.resolve_ref(*ref, false);
      if (!target) {
        // A reference that does not resolve records its error and skips only this entry.
        errors.push_back(std::move(target).error());
        continue;
      }
      parameter = target.value();
    }
    auto built = build_document_parameter(resolver, *parameter, build_context);
    if (!built) {
      errors.push_back(std::move(built).error());
      continue;
    }
    // Merging makes an operation's own parameter override a path-level one with the same location
    // and name, because own lists are added second.
    parameters.merge(std::move(built).value());
  }
}

// A plain linear scan with no index; it follows the same rule as ParameterList::merge.
void merge_parameter(std::vector<Parameter>& parameters, Parameter parameter) {
  for (Parameter& existing : parameters) {
    if (existing.location == parameter.location && existing.name == parameter.name) {
      existing = std::move(parameter);
      return;
    }
  }
  parameters.push_back(std::move(parameter));
}

void add_implicit_path_parameters(const RefResolver& resolver, std::vector<Parameter>& parameters,
                                  std::string_view path_template) {
  // Wrapping the vector gives the same lookups; the vector is indexed if it already holds more
  // than 16 entries.
  ParameterList list(parameters);
  add_implicit_path_parameters(resolver, list, path_template);
}

void add_implicit_path_parameters(const RefResolver& resolver, ParameterList& parameters,
                                  std::string_view path_template) {
  std::size_t position = 0;
  while ((position = path_template.find('{', position)) != std::string_view::npos) {
    std::size_t start = position + 1;
    std::size_t close = path_template.find('}', start);
    // With no closing brace, the npos length takes the rest of the template. Example: "/a/{id"
    // gives "id".
    std::string_view name =
        path_template.substr(start, close == std::string_view::npos ? close : close - start);
    // An unclosed brace moves position to the end, which ends the loop.
    position = close == std::string_view::npos ? path_template.size() : close + 1;
    if (name.empty()) continue;
    // A declared path parameter wins. A variable repeated in the template is added once, because
    // the second occurrence is then found.
    if (parameters.contains(ParameterLocation::path, name)) continue;
    json::Value schema = json::Value::object({{"type", json::Value::string("string")}});
    jsonschema::Draft draft = schema_draft(resolver.dialect());
    const ParameterForm form = resolver.dialect() == SchemaDialect::swagger2 ? ParameterForm(SwaggerForm{})
                                                                             : ParameterForm(OpenApiForm{});
    auto built =
        build_schema_parameter(ParameterLocation::path, form, std::string(name), std::move(schema), draft);
    // Only a broken validator setup could fail here; the template variable then goes untraced.
    if (built) parameters.merge(std::move(built).value());
  }
}

}  // namespace vt::core
