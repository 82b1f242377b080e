#include "jsonschema/validator.h"

#include "jsonschema/internal/compiler.h"
#include "jsonschema/internal/metaschemas.h"

namespace vt::jsonschema {

using internal::EvalContext;

namespace {
constexpr std::size_t kUsualNesting = 32;
// Past this, a run's list of references is not kept for the thread's next run.
constexpr std::size_t kKeptNesting = 1024;

// The room of the reference list and of the dynamic scope, kept by the thread between runs of
// `validate` (a run inside another one, as a caller's keyword may start, finds it taken and makes
// its own).
thread_local std::vector<std::pair<const internal::Node*, const json::Value*>> t_visited;
thread_local std::vector<const internal::Resource*> t_scope;

// Gives the thread's room back after a run, unless the run left more than a bound.
template <typename List>
void keep_room(List& used, List& kept) {
  if (used.capacity() <= kKeptNesting) {
    used.clear();
    kept.swap(used);
  }
}
}  // namespace

bool Validator::is_valid(const json::Value& instance) const {
  EvalContext ctx;
  ctx.track_scope = compiled_->track_scope;
  return compiled_->root->is_valid(instance, ctx);
}

std::optional<ValidationError> Validator::validate(const json::Value& instance) const {
  EvalContext ctx;
  ctx.track_scope = compiled_->track_scope;
  // Room for the references and resources a run usually passes through at once (the meta-schema
  // check, this method's caller, passes through several per level of the schema it checks).
  ctx.visited.swap(t_visited);
  ctx.visited.reserve(kUsualNesting);
  if (ctx.track_scope) {
    ctx.scope.swap(t_scope);
    ctx.scope.reserve(kUsualNesting);
  }
  ValidationError error;
  InstanceLocation root;
  const bool valid = compiled_->root->first_error(instance, root, ctx, error);
  keep_room(ctx.visited, t_visited);
  if (ctx.track_scope) keep_room(ctx.scope, t_scope);
  if (valid) return std::nullopt;
  return error;
}

bool Validator::trace(const json::Value& instance, TraceSink& sink) const {
  EvalContext ctx;
  ctx.sink = &sink;
  ctx.track_scope = compiled_->track_scope;
  InstanceLocation root(instance);
  return compiled_->root->trace(instance, root, ctx);
}

Draft Validator::draft() const { return compiled_->draft; }

const json::Value& Validator::schema() const { return *compiled_->schema; }

std::shared_ptr<const json::Value> Validator::schema_handle() const { return compiled_->schema; }

bool Validator::left_out_patterns() const { return compiled_->left_out_patterns; }

std::size_t Validator::root_keyword_count() const { return compiled_->root->keywords().size(); }

const LocationPool* Validator::report_location_pool() const { return &compiled_->locations; }

std::shared_ptr<const LocationPool> Validator::report_locations() const {
  return std::shared_ptr<const LocationPool>(compiled_, &compiled_->locations);
}

CompileSession::CompileSession(std::shared_ptr<LocationInterner> locations)
    : state_(std::make_shared<internal::Session>(locations ? std::move(locations)
                                                           : std::make_shared<LocationInterner>())) {}
CompileSession::~CompileSession() = default;

std::shared_ptr<const SessionLocations> Validator::session_locations() const {
  if (compiled_->session == nullptr) return nullptr;
  return std::shared_ptr<const SessionLocations>(compiled_, compiled_->session.get());
}

const std::shared_ptr<LocationInterner>& Validator::location_interner() const { return compiled_->interner; }

namespace internal {
Validator metaschema_from(std::shared_ptr<const Compiled> compiled) { return Validator(std::move(compiled)); }
}  // namespace internal

BuildResult compile(const json::Value& schema, const Options& options, CompileSession* session) {
  return compile(std::make_shared<const json::Value>(schema), options, session);
}

BuildResult compile(std::shared_ptr<const json::Value> held, const Options& options, CompileSession* session) {
  const json::Value& schema = *held;
  bool trivial = schema.is_bool() || (schema.is_object() && schema.size() == 0);
  if (options.check_meta_schema && !trivial) {
    // The parts held shared are checked once per session: later checks pass over them.
    internal::CheckMemo::Use memo(session != nullptr ? &session->state_->check_memo(options.draft) : nullptr);
    if (auto violation = internal::metaschema_validator(options.draft).validate(schema)) {
      return BuildError{std::move(violation->message), std::move(violation->instance_location),
                        std::move(violation->schema_location)};
    }
  }
  auto compiled = session != nullptr
                      ? internal::compile_schema(std::move(held), options, session->state_->interner(), session->state_)
                      : internal::compile_schema(std::move(held), options, std::make_shared<LocationInterner>());
  if (!compiled) return std::move(compiled).error();
  return Validator(std::move(compiled).value());
}

}  // namespace vt::jsonschema
