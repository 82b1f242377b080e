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
#include "jsonschema/options.h"
#include "jsonschema/trace.h"
#include "util/result.h"

namespace vt::jsonschema {

class Validator;
namespace internal {
struct Compiled;
class Session;
class WaitingCompile;
}  // namespace internal
class CompileSession;
using BuildResult = Result<Validator, BuildError>;
BuildResult compile(const json::Value& schema, const Options& options, CompileSession* session);
BuildResult compile(std::shared_ptr<const json::Value> schema, const Options& options,
                    CompileSession* session);
BuildResult compile_when_used(std::shared_ptr<const json::Value> schema,
                              std::shared_ptr<const Options> options, CompileSession& session);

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

// Meta-schema check (when enabled), then compilation. The schema is copied into the validator.
// The location texts go to the session's interner (sessions made with one interner hold each
// distinct text once), or to an interner of the validator's own without a session.
BuildResult compile(const json::Value& schema, const Options& options, CompileSession* session = nullptr);
// The same without the copy: the validator holds `schema` itself, which nothing may change then.
BuildResult compile(std::shared_ptr<const json::Value> schema, const Options& options,
                    CompileSession* session = nullptr);
// The same, except that the compilation may wait for the validator's first use: most schemas of a
// large document are never used. The meta-schema check runs now; the compilation waits only where
// a check over the schema, much cheaper than compiling it, finds that it cannot fail, leaves no
// "pattern" out and reaches nothing it would compile differently later (an identifier, an anchor,
// a dynamic reference, a reference it cannot follow, a custom keyword without a check, nesting
// past a bound): the result is then the one compiling now would give. Otherwise it compiles now.
// The validator keeps `options` and the session's state.
BuildResult compile_when_used(std::shared_ptr<const json::Value> schema,
                              std::shared_ptr<const Options> options, CompileSession& session);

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
  explicit Validator(std::shared_ptr<const internal::Compiled> compiled) : compiled_(std::move(compiled)) {}
  explicit Validator(std::shared_ptr<internal::WaitingCompile> waiting) : waiting_(std::move(waiting)) {}
  // The compiled form: made now by a validator that waited.
  const internal::Compiled& compiled() const;
  std::shared_ptr<const internal::Compiled> handle() const;
  std::shared_ptr<const internal::Compiled> compiled_;  // immutable, shared by copies; null while...
  std::shared_ptr<internal::WaitingCompile> waiting_;   // ...set: compiles once, whichever copy asks first
};

}  // namespace vt::jsonschema
