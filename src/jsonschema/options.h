// What a schema is compiled with (the draft, formats, the caller's keywords and the other
// options) and what a failed build or validation reports. Below the validator: the compiler and
// the keyword families read these without the validator itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "util/result.h"

namespace vt::jsonschema {

enum class Draft : std::uint8_t { draft4, draft2020_12 };

// A format registered by name. `applies` tells whether the instance is examined at all (an
// instance it does not apply to passes and traces as not applicable); `check` judges it.
struct FormatCheck {
  std::function<bool(const json::Value&)> check;
  std::function<bool(const json::Value&)> applies;
};

// A keyword added by the caller. It judges instances of every JSON kind.
class KeywordValidator {
 public:
  virtual ~KeywordValidator() = default;
  // nullopt when the instance is valid, otherwise the message.
  virtual std::optional<std::string> validate(const json::Value& instance) const = 0;
  virtual bool is_valid(const json::Value& instance) const { return !validate(instance).has_value(); }
  // False for a keyword whose judgement is traced but never decides validity: the trace reports
  // the outcome at the keyword's location, and the schema holds whatever the keyword says.
  virtual bool asserts() const { return true; }
};

// Receives the keyword's value and its absolute location (a JSON pointer into the schema);
// an error fails the build with its message at that location. A null validator compiles to
// nothing (the keyword is then never evaluated nor traced).
using KeywordFactory = std::function<Result<std::unique_ptr<KeywordValidator>>(const json::Value& value,
                                                                               std::string_view location)>;
// Whether a keyword's factory makes something of `value` (a validator or nothing) without failing,
// told without running it.
using KeywordCheck = std::function<bool(const json::Value& value)>;

struct CustomKeyword {
  std::string name;
  KeywordFactory make;
  // Null when only running the factory tells: a schema holding the keyword then never waits to
  // compile (see compile_when_used).
  KeywordCheck accepts;
};

struct Options {
  Draft draft = Draft::draft2020_12;
  // "format" asserts under both drafts; off, it only annotates (compiles to nothing).
  bool validate_formats = true;
  // Check the schema against its draft's meta-schema before compiling (never for `true`,
  // `false` or {}).
  bool check_meta_schema = true;
  // Registered formats win over built-in ones of the same name; a later registration of a name
  // replaces an earlier one.
  std::vector<std::pair<std::string, FormatCheck>> formats;
  std::vector<CustomKeyword> keywords;
  // Keywords that, holding the boolean true in a schema object, let JSON null satisfy that
  // object's "type" (OpenAPI's "nullable").
  std::vector<std::string> null_admitting_keywords;
  // A "pattern" whose value the draft's meta-schema refuses (anything but a string; under draft 4
  // also a string that is no ECMA-262 regular expression) compiles to nothing instead of failing
  // the build (see Validator::left_out_patterns). With the meta-schema check on, such a member
  // reaches the compiler only where the check does not look: in a part of the schema that
  // nothing but a reference leads to.
  bool skip_invalid_patterns = false;

  Options& with_format(std::string name, FormatCheck format) {
    formats.emplace_back(std::move(name), std::move(format));
    return *this;
  }
  Options& with_keyword(std::string name, KeywordFactory factory, KeywordCheck accepts = nullptr) {
    keywords.push_back(CustomKeyword{std::move(name), std::move(factory), std::move(accepts)});
    return *this;
  }
};

// A failed build. A meta-schema violation has the pointer of the offending value inside the
// schema as `instance_location` and the meta-schema keyword's location as `schema_location`;
// every other failure (compile errors, unresolvable references, keyword factories) has an empty
// `instance_location` and the location of the schema keyword at fault.
struct BuildError {
  std::string message;
  std::string instance_location;
  std::string schema_location;
};

struct ValidationError {
  std::string message;
  std::string instance_location;
  std::string schema_location;
};

}  // namespace vt::jsonschema
