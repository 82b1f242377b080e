#include "jsonschema/validator.h"

#include <atomic>
#include <mutex>

#include "jsonschema/internal/compiler.h"
#include "jsonschema/internal/metaschemas.h"
#include "jsonschema/internal/wait_check.h"
#include "util/invariant.h"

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

// The first failure of `instance` under `compiled`, nullopt when valid.
std::optional<ValidationError> first_error(const internal::Compiled& compiled, const json::Value& instance) {
  EvalContext ctx;
  ctx.track_scope = compiled.track_scope;
  // Room for the references and resources a run usually passes through at once (the meta-schema
  // check passes through several per level of the schema it checks).
  ctx.visited.swap(t_visited);
  ctx.visited.reserve(kUsualNesting);
  if (ctx.track_scope) {
    ctx.scope.swap(t_scope);
    ctx.scope.reserve(kUsualNesting);
  }
  ValidationError error;
  InstanceLocation root;
  const bool valid = compiled.root->first_error(instance, root, ctx, error);
  keep_room(ctx.visited, t_visited);
  if (ctx.track_scope) keep_room(ctx.scope, t_scope);
  if (valid) return std::nullopt;
  return error;
}

// The compiled meta-schema of a draft, which checks schemas before they compile. Each is built
// the first time its draft is asked for: a process checking schemas of one draft never compiles
// the other.
const internal::Compiled& metaschema(Draft draft) {
  auto build = [](Draft draft) {
    Options options;
    options.draft = draft;
    options.check_meta_schema = false;
    // Draft 4 checks "pattern" with the "regex" format; 2020-12 only annotates formats.
    options.validate_formats = draft == Draft::draft4;
    auto built = internal::compile_metaschema(
        internal::find_embedded_metaschema(internal::metaschema_uri(draft))->root, options);
    if (!built) invariant_failed("Embedded meta-schema does not compile: " + built.error().message);
    return std::move(built).value();
  };
  if (draft == Draft::draft4) {
    static const std::shared_ptr<const internal::Compiled> draft4 = build(Draft::draft4);
    return *draft4;
  }
  static const std::shared_ptr<const internal::Compiled> draft2020 = build(Draft::draft2020_12);
  return *draft2020;
}

}  // namespace

namespace internal {

// A validator's compilation, done when it is first used (see compile_when_used). The wait check that
// let it wait found that it cannot fail; were it to fail all the same, the validator would refuse
// every instance rather than end the process.
class WaitingCompile {
 public:
  WaitingCompile(std::shared_ptr<const json::Value> schema, std::shared_ptr<const Options> options,
                 std::shared_ptr<Session> session)
      : schema_(std::move(schema)), options_(std::move(options)), session_(std::move(session)) {}

  const Compiled& compiled() {
    if (const Compiled* done = done_.load(std::memory_order_acquire)) return *done;
    return *made();
  }
  std::shared_ptr<const Compiled> handle() {
    compiled();
    return compiled_;  // set once, before `done_`
  }
  bool waiting() const { return done_.load(std::memory_order_acquire) == nullptr; }
  const std::shared_ptr<const json::Value>& schema() const { return schema_; }
  Draft draft() const { return options_->draft; }
  const std::shared_ptr<LocationInterner>& interner() const { return session_->interner(); }

 private:
  const std::shared_ptr<const Compiled>& made() {
    std::lock_guard lock(mutex_);
    if (compiled_ == nullptr) {
      auto compiled = compile_schema(schema_, *options_, session_->interner(), session_);
      if (!compiled) {
        compiled = compile_schema(std::make_shared<const json::Value>(json::Value::boolean(false)), *options_,
                                  session_->interner());
      }
      compiled_ = std::move(compiled).value();
      done_.store(compiled_.get(), std::memory_order_release);
    }
    return compiled_;
  }

  const std::shared_ptr<const json::Value> schema_;
  const std::shared_ptr<const Options> options_;
  const std::shared_ptr<Session> session_;
  std::mutex mutex_;  // held to compile
  std::shared_ptr<const Compiled> compiled_;
  std::atomic<const Compiled*> done_{nullptr};
};

}  // namespace internal

const internal::Compiled& Validator::compiled() const {
  return compiled_ != nullptr ? *compiled_ : waiting_->compiled();
}

std::shared_ptr<const internal::Compiled> Validator::handle() const {
  return compiled_ != nullptr ? compiled_ : waiting_->handle();
}

bool Validator::waiting() const { return waiting_ != nullptr && waiting_->waiting(); }

bool Validator::is_valid(const json::Value& instance) const {
  EvalContext ctx;
  const internal::Compiled& compiled = this->compiled();
  ctx.track_scope = compiled.track_scope;
  return compiled.root->is_valid(instance, ctx);
}

std::optional<ValidationError> Validator::validate(const json::Value& instance) const {
  return first_error(compiled(), instance);
}

bool Validator::trace(const json::Value& instance, TraceSink& sink) const {
  const internal::Compiled& compiled = this->compiled();
  EvalContext ctx;
  ctx.sink = &sink;
  ctx.track_scope = compiled.track_scope;
  InstanceLocation root(instance);
  return compiled.root->trace(instance, root, ctx);
}

Draft Validator::draft() const { return compiled_ != nullptr ? compiled_->draft : waiting_->draft(); }

const json::Value& Validator::schema() const {
  return compiled_ != nullptr ? *compiled_->schema : *waiting_->schema();
}

std::shared_ptr<const json::Value> Validator::schema_handle() const {
  return compiled_ != nullptr ? compiled_->schema : waiting_->schema();
}

bool Validator::left_out_patterns() const { return compiled_ != nullptr && compiled_->left_out_patterns; }

std::size_t Validator::root_keyword_count() const { return compiled().root->keywords().size(); }

const LocationPool* Validator::report_location_pool() const { return &compiled().locations; }

std::shared_ptr<const LocationPool> Validator::report_locations() const {
  std::shared_ptr<const internal::Compiled> compiled = handle();
  return std::shared_ptr<const LocationPool>(compiled, &compiled->locations);
}

CompileSession::CompileSession(std::shared_ptr<LocationInterner> locations)
    : state_(std::make_shared<internal::Session>(locations ? std::move(locations)
                                                           : std::make_shared<LocationInterner>())) {}
CompileSession::~CompileSession() = default;

std::shared_ptr<const SessionLocations> Validator::session_locations() const {
  std::shared_ptr<const internal::Compiled> compiled = handle();
  if (compiled->session == nullptr) return nullptr;
  return std::shared_ptr<const SessionLocations>(compiled, compiled->session.get());
}

const std::shared_ptr<LocationInterner>& Validator::location_interner() const {
  return compiled_ != nullptr ? compiled_->interner : waiting_->interner();
}

BuildResult compile(const json::Value& schema, const Options& options, CompileSession* session) {
  return compile(std::make_shared<const json::Value>(schema), options, session);
}

namespace {

std::optional<BuildError> meta_schema_violation(const json::Value& schema, const Options& options,
                                                internal::Session* session) {
  bool trivial = schema.is_bool() || (schema.is_object() && schema.size() == 0);
  if (!options.check_meta_schema || trivial) return std::nullopt;
  // The parts held shared are checked once per session: later checks pass over them.
  internal::CheckMemo::Use memo(session != nullptr ? &session->check_memo(options.draft) : nullptr);
  if (auto violation = first_error(metaschema(options.draft), schema)) {
    return BuildError{std::move(violation->message), std::move(violation->instance_location),
                      std::move(violation->schema_location)};
  }
  return std::nullopt;
}

// The compiled form of a schema its meta-schema check has passed: through the session's state,
// when there is one, its texts held by the session's interner; else by an interner of its own.
Result<std::shared_ptr<const internal::Compiled>, BuildError> compile_checked(
    std::shared_ptr<const json::Value> held, const Options& options,
    const std::shared_ptr<internal::Session>& state) {
  if (state == nullptr)
    return internal::compile_schema(std::move(held), options, std::make_shared<LocationInterner>());
  return internal::compile_schema(std::move(held), options, state->interner(), state);
}

}  // namespace

BuildResult compile_when_used(std::shared_ptr<const json::Value> held, std::shared_ptr<const Options> options,
                              CompileSession& session) {
  const std::shared_ptr<internal::Session>& state = session.state_;
  if (!state->serves(*options)) return compile(std::move(held), *options, &session);
  if (auto violation = meta_schema_violation(*held, *options, state.get())) return std::move(*violation);
  if (!internal::surely_compiles(*held, *options, *state)) {
    auto compiled = compile_checked(std::move(held), *options, state);
    if (!compiled) return std::move(compiled).error();
    return Validator(std::move(compiled).value());
  }
  return Validator(std::make_shared<internal::WaitingCompile>(std::move(held), std::move(options), state));
}

BuildResult compile(std::shared_ptr<const json::Value> held, const Options& options,
                    CompileSession* session) {
  const json::Value& schema = *held;
  if (auto violation =
          meta_schema_violation(schema, options, session != nullptr ? session->state_.get() : nullptr)) {
    return std::move(*violation);
  }
  auto compiled = compile_checked(std::move(held), options, session != nullptr ? session->state_ : nullptr);
  if (!compiled) return std::move(compiled).error();
  return Validator(std::move(compiled).value());
}

}  // namespace vt::jsonschema
