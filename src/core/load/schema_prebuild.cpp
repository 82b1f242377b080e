#include "core/load/schema_prebuild.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/load/operation_builder.h"
#include "core/load/operation_steps.h"
#include "core/load/operation_walk.h"
#include "core/load/parameters.h"
#include "core/load/responses.h"
#include "core/load/validator_build.h"
#include "http/media_type.h"

namespace vt::core {

namespace {

// The operations whose builds tell the work of a document left to decide its threads.
constexpr std::size_t kSampledOperations = 64;

enum class JobKind : std::uint8_t { parameter, request_body, media_type };

// One build to make ahead, and what the builder needs besides; the texts are the document's own
// keys or the planner's, which outlive the builds.
struct Job {
  JobKind kind = JobKind::parameter;
  const json::Value* input = nullptr;            // the parameter object, media type object or schema
  const std::string* key = nullptr;              // a request body's or response's media type key as written
  const ConsumedMediaTypes* consumed = nullptr;  // a parameter's operation's media types
  jsonschema::Draft draft = jsonschema::Draft::draft4;
  // Where the outcome goes in the resolver's memos.
  BuildMemo<Parameter>::Claim parameter_slot = nullptr;
  BuildMemo<ContentCoverage>::Claim content_slot = nullptr;
};

struct Built {
  std::optional<BuildOutcome<Parameter>> parameter;
  std::optional<BuildOutcome<ContentCoverage>> content;
};

// Announces every parameter, request body and response media type build to the resolver's memos
// (so each outcome is kept only while copies of it are still needed, and its last use takes it
// over) and claims the distinct builds.
class Planner {
 public:
  explicit Planner(RefResolver& resolver) : resolver_(resolver) {}

  void operation(const json::Value& operation, const json::Array& path_parameters) {
    const ConsumedMediaTypes* consumed = &no_media_types_;
    if (resolver_.dialect() == SchemaDialect::swagger2) {
      ConsumedMediaTypes types = consumed_media_types(operation, resolver_.document());
      context_ = parameter_build_context(resolver_.dialect(), types.body, types.form);
      consumed = &consumed_.emplace_back(std::move(types));
    }
    parameters(path_parameters, consumed);
    parameters(operation_parameters(operation), consumed);
    if (resolver_.dialect() != SchemaDialect::swagger2) request_bodies(operation);
    responses(operation);
  }

  std::vector<Job> take() { return std::move(jobs_); }
  // The work of the builds claimed: a body (a Swagger 2.0 body parameter, a request body, a
  // response media type), whose schema usually reaches into the document's definitions, counts
  // as two builds; a schema of a parameter's own members as one.
  std::size_t work() const { return work_; }

 private:
  const json::Value* local(const json::Value& value) const {
    const json::Value* ref = value.is_object() ? value.find("$ref") : nullptr;
    return ref == nullptr ? &value : local_reference_target(*ref, resolver_.document());
  }

  void parameters(const json::Array& list, const ConsumedMediaTypes* consumed) {
    for (const json::Value& entry : list) {
      const json::Value* parameter = local(entry);
      if (parameter == nullptr) continue;
      BuildMemo<Parameter>::Claim slot = resolver_.parameters.expect_and_claim(*parameter, context_);
      if (slot == nullptr) continue;
      jobs_.push_back(
          Job{.kind = JobKind::parameter, .input = parameter, .consumed = consumed, .parameter_slot = slot});
      const json::Value* in = parameter->is_object() ? parameter->find("in") : nullptr;
      work_ += in != nullptr && in->is_string() && in->as_string() == "body" ? 2 : 1;
    }
  }

  void request_bodies(const json::Value& operation) {
    const json::Value* body = operation.find("requestBody");
    if (body == nullptr || (body = local(*body)) == nullptr || !body->is_object()) return;
    const json::Value* content = body->find("content");
    if (content == nullptr || !content->is_object()) return;
    for (const auto& [media_type, media] : content->as_object()) {
      if (!media.is_object() || media.find("schema") == nullptr) continue;
      BuildMemo<Parameter>::Claim slot = resolver_.parameters.expect_and_claim(
          media, request_body_build_context(body_context_, media_type, resolver_.dialect()));
      if (slot == nullptr) continue;
      jobs_.push_back(
          Job{.kind = JobKind::request_body, .input = &media, .key = &media_type, .parameter_slot = slot});
      work_ += 2;
    }
  }

  void responses(const json::Value& operation) {
    const json::Value* responses = operation.find("responses");
    if (responses == nullptr || !responses->is_object()) return;
    // As the operation builders: Swagger 2.0 responses are read as draft 4.
    const jsonschema::Draft draft = resolver_.dialect() == SchemaDialect::swagger2
                                        ? jsonschema::Draft::draft4
                                        : schema_draft(resolver_.dialect());
    for (const auto& [status, value] : responses->as_object()) {
      const json::Value* response = local(value);
      if (response == nullptr || !response->is_object()) continue;
      const json::Value* content = response->find("content");
      if (content == nullptr || !content->is_object()) continue;
      for (const auto& [key, media] : content->as_object()) {
        const json::Value* schema = media.is_object() ? media.find("schema") : nullptr;
        if (schema == nullptr) continue;
        // The key is parsed where the build runs; one that does not parse is left unbuilt there, as
        // the operation builders leave it.
        BuildMemo<ContentCoverage>::Claim slot = resolver_.contents.expect_and_claim(
            *schema, media_type_build_context(media_context_, key, draft));
        if (slot == nullptr) continue;
        jobs_.push_back(Job{
            .kind = JobKind::media_type, .input = schema, .key = &key, .draft = draft, .content_slot = slot});
        work_ += 2;
      }
    }
  }

  RefResolver& resolver_;
  std::string context_;        // the parameters' context of the operation walked
  std::string body_context_;   // a request body's
  std::string media_context_;  // a response media type's
  // What non-Swagger parameters are built with.
  const ConsumedMediaTypes no_media_types_{std::nullopt, std::string()};
  std::deque<ConsumedMediaTypes> consumed_;  // each operation's, for its parameter builds
  std::vector<Job> jobs_;
  std::size_t work_ = 0;
};

void build_job(const Job& job, RefResolver& local, Built& out) {
  switch (job.kind) {
    case JobKind::parameter:
      local.body_media_type = job.consumed->body;
      local.form_media_type = job.consumed->form;
      out.parameter = build_parameter_once(local, *job.input);
      return;
    case JobKind::request_body:
      out.parameter = build_request_body_once(*job.key, *job.input, local);
      return;
    case JobKind::media_type: {
      auto parsed = http::parse_media_type(*job.key);
      if (!parsed) return;
      out.content = build_media_type(*job.input, parsed.value(), local.document(), local.shared_targets(),
                                     job.draft, &local.validators);
      return;
    }
  }
}

}  // namespace

unsigned load_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int count = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::clamp(count, 1, 8));
}

unsigned threads_for_builds(std::size_t builds, unsigned cores) {
  // A thread of its own costs its start, its own allocator arena and what the builders do twice or
  // wait for (a definition two of them meet at the same time is compiled by one while the other
  // waits, or by both), and what it reads of the definitions, compiled parts and keyword parts
  // another thread built comes from that thread's processor: the same instructions take longer on
  // every further processor. The operations are built on the calling thread after the builds
  // ahead, however many threads. With keyword layouts made when first used, what is left to build
  // ahead is mostly compiling: on a Stripe-sized document (about 1,000 distinct builds) a second
  // thread saves a fifth of the wall time for a seventh more processor time, and on one of 250
  // (Kubernetes) it adds three times the processor time it saves. A test run of several worker
  // processes, each loading the document, pays the processor time on every worker, and a third
  // and a fourth thread cost about as much of it as the wall time they save. So a second thread
  // comes only with twice Stripe's builds, where the wall time it saves grows to tens of
  // milliseconds, and a load takes at most two.
  constexpr std::size_t kBuildsPerThread = 1024;
  constexpr unsigned kMostThreads = 2;
  const unsigned most = std::clamp(cores, 1u, kMostThreads);
  return static_cast<unsigned>(std::clamp<std::size_t>(builds / kBuildsPerThread, 1, most));
}

void prebuild_schemas(RefResolver& resolver, const std::optional<std::string>& location, unsigned threads,
                      const std::function<void()>& build_operations) {
  const unsigned cap = threads != 0 ? threads : load_threads();
  // On one thread nothing is built ahead, and announcing the uses would cost a walk over every
  // operation and parameter to spare a copy of each distinct build's last use.
  if (cap < 2) return build_operations();
  // Left to the work, the walk is a cost of its own (a twentieth of a load of Stripe's or
  // Kubernetes' descriptions) that only a second thread repays. So the work is told from the
  // first operations, spread over all of them (the first operations meet most of the builds the
  // later ones share, so this errs high): a document whose work cannot repay a second thread is
  // built on the calling thread as one that may take only one, the uses announced so far
  // forgotten. A document of no more operations than that first share is not walked at all.
  std::size_t operations = 0;
  if (threads == 0) {
    visit_operations(resolver.document(),
                     [&](std::string_view, const json::Value&, const json::Array&) { ++operations; });
    if (operations <= kSampledOperations) return build_operations();
  }
  Planner planner(resolver);
  std::size_t planned = 0;
  bool planning = true;
  visit_operations(resolver.document(),
                   [&](std::string_view, const json::Value& operation, const json::Array& path_parameters) {
                     if (!planning) return;
                     planner.operation(operation, path_parameters);
                     if (threads == 0 && ++planned == kSampledOperations) {
                       planning = threads_for_builds(planner.work() * operations / planned, cap) > 1;
                     }
                   });
  if (!planning) {
    resolver.parameters.forget_announcements();
    resolver.contents.forget_announcements();
    return build_operations();
  }
  const std::vector<Job> jobs = planner.take();
  if (threads == 0) threads = threads_for_builds(planner.work(), cap);
  if (jobs.size() < 2 || threads < 2) return build_operations();

  const std::size_t count = jobs.size();
  std::vector<Built> built(count);
  const std::unique_ptr<std::atomic<bool>[]> taken(new std::atomic<bool>[count]());
  const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]());
  auto build_one = [&](RefResolver& local, std::size_t i) {
    try {
      build_job(jobs[i], local, built[i]);
    } catch (...) {
      // Left to the operation builders, which meet the same stop in their own order.
      built[i] = Built{};
    }
    done[i].store(true, std::memory_order_release);
    done[i].notify_all();
  };
  // Each thread resolves and keeps its outcomes on its own; it shares the document, the load's
  // shared reference targets and its validator cache (the builds, the compile sessions of the
  // shared definitions, the keyword parts and the location texts).
  auto own_resolver = [&] {
    RefResolver local(resolver.document(), resolver.dialect(), location, resolver.shared_targets());
    local.validators = resolver.validators.share();
    return local;
  };

  // Neighbouring jobs are often alike (one resource's operations reach the same definitions), and
  // two threads that build alike schemas at the same moment both compile what they share, or wait
  // for each other, and each brings into its own processor's caches what the other has just
  // written there. So the list is cut into shares, one a thread: each builds its own from the
  // front, then what is left of the others', the next one first, from the back, where the share's
  // own thread will come last: a thread that has finished its share meets another only when the
  // two have nearly emptied one share between them. The first share is the calling thread's,
  // which builds the operations meanwhile, in the order of the list: it makes each build of its
  // share as the operations first ask for it, unless a thread that has finished its own share
  // took it first. A job is looked at before it is claimed, so a thread walking past the taken
  // ones writes nothing the others read.
  const unsigned sharing = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  auto share_start = [&](unsigned share) { return count * share / sharing; };
  auto take = [&](std::size_t i) {
    return !taken[i].load(std::memory_order_relaxed) && !taken[i].exchange(true, std::memory_order_relaxed);
  };
  // Takes for the caller the last job no thread has taken of share `first`, else of the shares
  // after it in turn; `count` when every job is taken.
  auto take_left = [&](unsigned first) {
    for (unsigned step = 0; step < sharing; ++step) {
      const unsigned share = (first + step) % sharing;
      for (std::size_t i = share_start(share + 1); i-- > share_start(share);) {
        if (take(i)) return i;
      }
    }
    return count;
  };
  auto work = [&](unsigned share) {
    RefResolver local = own_resolver();
    for (std::size_t i = share_start(share); i < share_start(share + 1); ++i) {
      if (take(i)) build_one(local, i);
    }
    for (std::size_t i; (i = take_left(share + 1)) != count;) build_one(local, i);
  };

  // What the operations ask for is settled job by job: made here if no thread has taken it, else
  // awaited; either way its outcome then goes into the memo. While a job another thread builds
  // is awaited, this thread builds what is left of that job's share from its back (or of the
  // shares after it), rather than sit idle: the operations reach a worker's share while that
  // worker is still building it front to back, and would otherwise wait on its jobs one by one.
  std::unordered_map<const void*, std::size_t> job_of_claim;
  job_of_claim.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    job_of_claim.emplace(jobs[i].parameter_slot != nullptr ? static_cast<const void*>(jobs[i].parameter_slot)
                                                           : static_cast<const void*>(jobs[i].content_slot),
                         i);
  }
  std::vector<bool> settled(count, false);
  RefResolver calling = own_resolver();
  auto share_of = [&](std::size_t i) {
    unsigned share = sharing - 1;
    while (share_start(share) > i) --share;
    return share;
  };
  auto settle = [&](const void* claim) {
    auto found = job_of_claim.find(claim);
    if (found == job_of_claim.end() || settled[found->second]) return;
    const std::size_t i = found->second;
    settled[i] = true;
    if (!taken[i].exchange(true, std::memory_order_relaxed)) {
      build_one(calling, i);
    } else {
      while (!done[i].load(std::memory_order_acquire)) {
        const std::size_t other = take_left(share_of(i));
        if (other == count) {
          done[i].wait(false, std::memory_order_acquire);
          break;
        }
        build_one(calling, other);
      }
    }
    if (built[i].parameter) resolver.parameters.put(jobs[i].parameter_slot, std::move(*built[i].parameter));
    if (built[i].content) resolver.contents.put(jobs[i].content_slot, std::move(*built[i].content));
  };

  std::vector<std::thread> workers;
  // The workers are joined and the memos let go of `settle` on every way out.
  struct Finish {
    RefResolver& resolver;
    std::vector<std::thread>& workers;
    ~Finish() {
      resolver.parameters.settle_claims_with(nullptr);
      resolver.contents.settle_claims_with(nullptr);
      for (std::thread& worker : workers) worker.join();
    }
  } finish{resolver, workers};
  for (unsigned t = 1; t < sharing; ++t) {
    try {
      workers.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the rest
    }
  }
  resolver.parameters.settle_claims_with([&](BuildMemo<Parameter>::Claim claim) { settle(claim); });
  resolver.contents.settle_claims_with([&](BuildMemo<ContentCoverage>::Claim claim) { settle(claim); });
  build_operations();
}

}  // namespace vt::core
