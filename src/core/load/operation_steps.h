// Steps the OpenAPI 3 and Swagger 2.0 operation builders share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/load/ref_resolver.h"
#include "core/operation.h"
#include "core/registration_types.h"
#include "json/value.h"

namespace vt::core {

// "operationId" (a string), "deprecated" (exactly true) and the string members of "tags".
void fill_operation_header(Operation& operation, const json::Value& value);

// An operation's parameter list while it is built. A short list is searched entry by entry; one
// that outgrows that is indexed by location and name, so that merging costs the same however
// many parameters a document declares.
class ParameterList {
 public:
  explicit ParameterList(std::vector<Parameter>& parameters);
  // Room for `more` entries beyond those held (up to a bound: a list that repeats one entry many
  // times keeps one), so that merging them moves none.
  void reserve(std::size_t more) {
    parameters_.reserve(parameters_.size() + std::min<std::size_t>(more, kMostReserved));
  }
  // Replaces the entry with the same location and name in place, or appends.
  void merge(Parameter parameter);
  bool contains(ParameterLocation location, std::string_view name) const;

 private:
  // Up to this many entries a scan beats building and hashing keys.
  static constexpr std::size_t kScanLimit = 16;
  static constexpr std::size_t kMostReserved = 64;

  static std::string key(ParameterLocation location, std::string_view name);
  // The position of the first entry with this location and name.
  std::optional<std::size_t> find(ParameterLocation location, std::string_view name) const;
  void index_all();

  std::vector<Parameter>& parameters_;
  std::unordered_map<std::string, std::size_t> index_;  // empty while the list is short
};

// Each entry resolved when it holds a "$ref", built, and merged; a failing entry is left out
// with its error kept.
void add_parameter_list(const json::Array& list, RefResolver& resolver, ParameterList& parameters,
                        std::vector<BuildError>& errors);

// The template variables without a declared path parameter, as string path parameters.
void add_implicit_path_parameters(const RefResolver& resolver, ParameterList& parameters,
                                  std::string_view path_template);

// The operation's own "parameters" when it is an array.
const json::Array& operation_parameters(const json::Value& value);

// At most how many entries the declared parameters and the template variables of `path_template`
// give an operation (a repeated location and name counts once in the list, but is counted here
// each time).
std::size_t parameter_room(const json::Array& path_parameters, const json::Array& own,
                           std::string_view path_template);

}  // namespace vt::core
