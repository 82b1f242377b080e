// JSON Schema validation, draft 4 and draft 2020-12: a schema is compiled once into a tree of
// keyword nodes and then checks any number of instances, optionally reporting every keyword
// evaluation to a `TraceSink`.
//
// References resolve inside the schema (JSON pointers, "$id"/"id", "$anchor", "$dynamicAnchor")
// and to the embedded meta-schemas; there is no retrieval, so any other document is a build
// error. The draft is always the caller's choice, never read from "$schema".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.h"
#include "jsonschema/location_interner.h"
#include "jsonschema/trace.h"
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
using KeywordFactory =
    std::function<Result<std::unique_ptr<KeywordValidator>>(const json::Value& value, std::string_view location)>;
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

class Validator;
namespace internal {
struct Compiled;
class Session;
class WaitingCompile;
Validator metaschema_from(std::shared_ptr<const Compiled> compiled);
}
class CompileSession;
using BuildResult = Result<Validator, BuildError>;
BuildResult compile(const json::Value& schema, const Options& options, CompileSession* session);
BuildResult compile(std::shared_ptr<const json::Value> schema, const Options& options, CompileSession* session);
BuildResult compile_when_used(std::shared_ptr<const json::Value> schema, std::shared_ptr<const Options> options,
                              CompileSession& session);

// What compiles of one caller have in common: the schema parts that their schemas hold shared
// (json::Value::shared, such as the definitions a document's schemas reference) are compiled
// once for all of them, as long as nothing in the way ties a part to one schema (identifiers,
// anchors, dynamic references, a reference from a shared part out of it); those compiles keep
// everything to themselves. A session serves any number of threads at once (a compile that meets
// a part another one is compiling waits for it, unless the other began later: then both compile
// it) and one `Options` object (a compile with
// other options does not use it); the validators keep what they use of it alive.
class CompileSession {
 public:
  // The texts of the locations go to `locations` (a new interner when none is given).
  explicit CompileSession(std::shared_ptr<LocationInterner> locations = nullptr);
  ~CompileSession();
  CompileSession(const CompileSession&) = delete;
  CompileSession& operator=(const CompileSession&) = delete;

 private:
  friend BuildResult compile(std::shared_ptr<const json::Value> schema, const Options& options,
                             CompileSession* session);
  friend BuildResult compile_when_used(std::shared_ptr<const json::Value> schema,
                                       std::shared_ptr<const Options> options, CompileSession& session);
  std::shared_ptr<internal::Session> state_;
};

// The locations a validator reports from the parts it shares with the other compiles of its
// session are numbered from here up (its own ones count from 0).
inline constexpr std::uint32_t kSessionLocation = 0x80000000u;

// The shared locations of a session by text, for an observer that binds its tables to them.
class SessionLocations {
 public:
  virtual ~SessionLocations() = default;
  // Calls `each` with the number of every shared location whose text is `text`, a text held by
  // the session's interner (found by its address); safe while other threads compile.
  virtual void for_each_number(const std::string_view& text, const std::function<void(std::uint32_t)>& each) const = 0;
};

// Meta-schema check (when enabled), then compilation. The schema is copied into the validator.
// The location texts go to the session's interner (sessions made with one interner hold each
// distinct text once), or to an interner of the validator's own without a session.
BuildResult compile(const json::Value& schema, const Options& options, CompileSession* session = nullptr);
// The same without the copy: the validator holds `schema` itself, which nothing may change then.
BuildResult compile(std::shared_ptr<const json::Value> schema, const Options& options,
                    CompileSession* session = nullptr);
// The same, except that the compilation may wait for the validator's first use: most schemas of a
// large document are never used. The meta-schema check runs now; the compilation waits only where
// a look over the schema, much cheaper than compiling it, finds that it cannot fail, leaves no
// "pattern" out and reaches nothing it would compile differently later (an identifier, an anchor,
// a dynamic reference, a reference it cannot follow, a custom keyword without a check, nesting
// past a bound): the result is then the one compiling now would give. Otherwise it compiles now.
// The validator keeps `options` and the session's state.
BuildResult compile_when_used(std::shared_ptr<const json::Value> schema, std::shared_ptr<const Options> options,
                              CompileSession& session);

class Validator {
 public:
  // Valid or not, stopping at the first failure.
  bool is_valid(const json::Value& instance) const;
  // The first failure in compiled order, nullopt when valid.
  std::optional<ValidationError> validate(const json::Value& instance) const;
  // Evaluates every keyword validator of the root node in compiled order, none skipped after a
  // failure, reporting each keyword to `sink` (the root node's own location is not reported: the
  // caller does that with the result). The result always equals `is_valid`.
  bool trace(const json::Value& instance, TraceSink& sink) const;

  Draft draft() const;
  // The validator's own copy of the schema it was compiled from.
  const json::Value& schema() const;
  // The same copy, for a caller that keeps it beside the validator instead of a copy of its own.
  std::shared_ptr<const json::Value> schema_handle() const;
  // Whether it may check less than its schema says, some "pattern" having compiled to nothing
  // (Options::skip_invalid_patterns): in its own part, or in a part it shares with the other
  // compiles of its session after one of them left a pattern out anywhere. Which ones: those
  // with a refused value that its schema reaches. Never for one made to compile when first used
  // (its schema reaches no such pattern).
  bool left_out_patterns() const;
  // Whether its compilation still waits for its first use (see compile_when_used).
  bool waiting() const;
  // Number of keyword validators of the root node (0 for `true` and {}).
  std::size_t root_keyword_count() const;
  // Every location a trace can report, by number (a TraceSink receives handles to these very
  // records), with the compiled form's ownership: an observer may index its own tables by number.
  std::shared_ptr<const LocationPool> report_locations() const;
  // The same pool, borrowed: tells whether two validators report the same locations.
  const LocationPool* report_location_pool() const;
  // The locations it reports from parts shared with its session (numbered from
  // kSessionLocation), or null when it shares none.
  std::shared_ptr<const SessionLocations> session_locations() const;
  // Where the texts of the locations are held: other texts about the same schema (a coverage
  // layout's) can be held there too.
  const std::shared_ptr<LocationInterner>& location_interner() const;

 private:
  friend BuildResult compile(std::shared_ptr<const json::Value> schema, const Options& options,
                             CompileSession* session);
  friend BuildResult compile_when_used(std::shared_ptr<const json::Value> schema,
                                       std::shared_ptr<const Options> options, CompileSession& session);
  friend Validator internal::metaschema_from(std::shared_ptr<const internal::Compiled> compiled);
  explicit Validator(std::shared_ptr<const internal::Compiled> compiled) : compiled_(std::move(compiled)) {}
  explicit Validator(std::shared_ptr<internal::WaitingCompile> waiting) : waiting_(std::move(waiting)) {}
  // The compiled form: made now by a validator that waited.
  const internal::Compiled& compiled() const;
  std::shared_ptr<const internal::Compiled> handle() const;
  std::shared_ptr<const internal::Compiled> compiled_;  // immutable, shared by copies; null while...
  std::shared_ptr<internal::WaitingCompile> waiting_;   // ...set: compiles once, whichever copy asks first
};


}  // namespace vt::jsonschema
