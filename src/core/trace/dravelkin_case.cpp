/*
 * Traces a batch of exchanges into one operation named by the caller and reports which keyword
 * counters rose. record_dravelkin_case resolves the operation and fills a CaseTarget once:
 * template segments, route conflict, deep-object flag and status texts. For each exchange it then
 * traces parameters, then the response. Before each step it snapshots the counters that step can
 * touch. collect_keyword_hits diffs the counters against the snapshot and turns every rise into a
 * pipe-separated CoverageLine. One snapshot vector is reused throughout, reserved up front to the
 * largest size any step needs.
 */
#include "core/trace/dravelkin_case.h"

#include <algorithm>
#include <optional>

#include "core/trace/parameter_tracing.h"
#include "core/trace/query.h"
#include "core/trace/response_accounting.h"
#include "core/trace/tracing.h"
#include "http/headers.h"
#include "router/path_template.h"

namespace vt::core {

namespace {

// The first field of every line text.
constexpr std::string_view kProductWord = "veldmark";

// Everything about the named operation that does not depend on the exchange, worked out once per
// batch.
struct CaseTarget {
  Operation* operation = nullptr;
  std::string_view method_name;
  std::string_view path;
  // The path's own template, for exchanges the router sends elsewhere (or nowhere).
  const std::vector<router::TemplateSegment>* segments = nullptr;
  std::optional<std::vector<router::TemplateSegment>> parsed;  // owns `segments` when not a stored template
  // Set when the path's route collided with an earlier one: the router answers with the earlier
  // route, whose parameter names differ.
  const RouteConflict* conflict = nullptr;
  // Passed to parse_query for every exchange of the batch.
  bool deep_object = false;
  // trace_response reads this by the same index as coverage.responses.
  std::vector<std::string> status_texts;  // of the documented responses, in stored order
};

// A stored template with the same path text is reused by pointer. Otherwise the path is folded
// when fold_fragment_path gives a result, then parsed; a failed parse leaves `segments` null, so
// only the router can supply path values.
void prepare_template(const CoverageModel& model, CaseTarget& target) {
  for (const ParsedTemplate& stored : model.templates) {
    if (stored.path == target.path) {
      target.segments = &stored.segments;
      return;
    }
  }
  std::optional<std::string> folded = router::fold_fragment_path(target.path);
  target.parsed = router::parse_path_template(folded ? std::string_view(*folded) : target.path);
  if (target.parsed) target.segments = &*target.parsed;
}

// Fills `params` for one exchange and says which rename map the tracers must read it through.
// `match` keeps the router's answer alive while `params` points into it.
const RenameMap* select_path_params(const CoverageModel& model, const CaseTarget& target,
                                    std::string_view text, std::optional<router::Router::Match>& match,
                                    PathParams& params) {
  // The router's answer counts only when it names this path, or the conflicting earlier route,
  // whose names must go through its renames.
  match = model.routes.lookup(text);
  if (match) {
    if (*match->value == target.path) {
      params.routed = &match->params;
      return nullptr;
    }
    if (target.conflict != nullptr && *match->value == target.conflict->route) {
      params.routed = &match->params;
      return &target.conflict->renames;
    }
  }
  // The values collected up to a mismatch are still the best guess the tool's path allows.
  if (target.segments != nullptr) router::match_template_segments(*target.segments, text, params.scanned);
  return nullptr;
}

// Sized for the larger of two needs: the biggest single parameter keyword map, since parameters
// are snapshotted one at a time, and all response body maps together, since one snapshot covers
// them all. The vector then never grows during tracing.
std::size_t snapshot_capacity(const Operation& operation) {
  std::size_t parameters = 0;
  for (const Parameter& parameter : operation.parameters) {
    parameters = std::max(parameters, parameter.keywords.size());
  }
  std::size_t bodies = 0;
  const ResponseCoverage& coverage = operation.response_coverage;
  for (const ResponseEntry& response : coverage.responses) {
    for (const ContentCoverage& content : response.bodies) bodies += content.keywords.size();
  }
  for (const ContentCoverage& content : coverage.default_response.bodies) bodies += content.keywords.size();
  return std::max(parameters, bodies);
}

void trace_parameters(CaseTarget& target, const CoverageModel& model, const Interaction& interaction,
                      std::vector<CounterSnapshot>& snapshot, std::vector<CoverageLine>& lines) {
  Operation& operation = *target.operation;
  if (operation.parameters.empty()) return;
  RequestParts parts;
  // The query is parsed once per exchange and shared by all parameters.
  parse_query(parts, interaction.request.url.query(), target.deep_object);

  std::string rewritten;
  // `rewritten` provides storage that `text` may view, so it is declared first and outlives
  // `text`.
  std::string_view text = routing_text(model, interaction, rewritten);
  std::optional<router::Router::Match> match;
  PathParams params;
  const RenameMap* renames = select_path_params(model, target, text, match, params);

  for (Parameter& parameter : operation.parameters) {
    // Each parameter is snapshotted just before it is traced, so every rise is attributed to that
    // parameter alone.
    snapshot.clear();
    append_snapshot(parameter.keywords, snapshot);
    trace_parameter(params, interaction, parts, parameter, renames, interaction.timestamp);
    // These fields become the line's prefix: kind word, method, path, location word and parameter
    // name.
    LineFields fields{"schema", target.method_name, target.path, parameter_location_word(parameter.location),
                      parameter.name};
    collect_keyword_hits(parameter.keywords, snapshot, fields, lines);
  }
}

void trace_response(CaseTarget& target, const Interaction& interaction,
                    std::vector<CounterSnapshot>& snapshot, std::vector<CoverageLine>& lines) {
  ResponseCoverage& coverage = target.operation->response_coverage;
  snapshot.clear();
  // One snapshot spans every body's keywords, documented responses first and then the default,
  // which is the order `collect` walks below.
  for (const ResponseEntry& response : coverage.responses) {
    for (const ContentCoverage& content : response.bodies) append_snapshot(content.keywords, snapshot);
  }
  for (const ContentCoverage& content : coverage.default_response.bodies)
    append_snapshot(content.keywords, snapshot);

  // Whichever response matches gets its counters raised; the diff below finds them without knowing
  // which one it was.
  record_response(coverage, observe_response(interaction));

  std::span<const CounterSnapshot> rest(snapshot);
  auto collect = [&](const ResponseEntry& response, std::string_view status) {
    for (const ContentCoverage& content : response.bodies) {
      // The count is clamped to what is left of the snapshot, so first() never runs past its end.
      std::size_t count = std::min(content.keywords.size(), rest.size());
      LineFields fields{"response", target.method_name, target.path, status, content.media_type};
      collect_keyword_hits(content.keywords, rest.first(count), fields, lines);
      // Moves past this body's slice, so the next body lines up with its own counters.
      rest = rest.subspan(count);
    }
  };
  for (std::size_t i = 0; i < coverage.responses.size(); ++i)
    collect(coverage.responses[i], target.status_texts[i]);
  collect(coverage.default_response, "default");
}

}  // namespace

// Copies the three counters by position, so a later diff relies on the map keeping its entry
// order.
void append_snapshot(const jcover::KeywordMap& map, std::vector<CounterSnapshot>& out) {
  for (std::size_t i = 0; i < map.size(); ++i) {
    const jcover::KeywordEntry entry = map.entry(i);
    out.push_back(CounterSnapshot{entry.valid, entry.invalid, entry.not_applicable});
  }
}

void collect_keyword_hits(const jcover::KeywordMap& map, std::span<const CounterSnapshot> snapshot,
                          const LineFields& fields, std::vector<CoverageLine>& out) {
  struct Moved {
    std::string_view key;
    jcover::KeywordEntry entry;
    const CounterSnapshot* before;
  };
  std::vector<Moved> moved;
  std::size_t i = 0;
  // Compares position by position up to the shorter of map and snapshot; entries beyond the
  // snapshot are never reported.
  for (; i < map.size() && i < snapshot.size(); ++i) {
    const jcover::KeywordEntry entry = map.entry(i);
    const CounterSnapshot& before = snapshot[i];
    if (entry.valid > before.valid || entry.invalid > before.invalid ||
        entry.not_applicable > before.not_applicable) {
      // `before` points into the caller's snapshot, which outlives this call.
      moved.push_back(Moved{map.pointer(i), entry, &before});
    }
  }
  if (moved.empty()) return;
  // Hash order differs between builds; pointer order keeps the tool's output reproducible.
  std::sort(moved.begin(), moved.end(), [](const Moved& a, const Moved& b) { return a.key < b.key; });

  for (const Moved& m : moved) {
    std::string text;
    // The 6 covers the '|' written after each of the six fields.
    text.reserve(kProductWord.size() + fields.kind_word.size() + fields.method.size() + fields.path.size() +
                 fields.where.size() + fields.name.size() + m.key.size() + 6);
    for (std::string_view field :
         {kProductWord, fields.kind_word, fields.method, fields.path, fields.where, fields.name}) {
      text += field;
      text += '|';
    }
    text += m.key;
    // An entry with several rising counters yields one line per counter, in valid, invalid,
    // not-applicable order.
    const bool valid = m.entry.valid > m.before->valid;
    const bool invalid = m.entry.invalid > m.before->invalid;
    const bool not_applicable = m.entry.not_applicable > m.before->not_applicable;
    // The last line of the entry takes the text; earlier ones copy it.
    if (valid)
      out.push_back(CoverageLine{(invalid || not_applicable) ? text : std::move(text), HitKind::valid});
    if (invalid) out.push_back(CoverageLine{not_applicable ? text : std::move(text), HitKind::invalid});
    if (not_applicable) out.push_back(CoverageLine{std::move(text), HitKind::not_applicable});
  }
}

std::vector<CoverageLine> record_dravelkin_case(CoverageModel& model, http::Method method,
                                                std::string_view path,
                                                std::span<const Interaction> interactions) {
  std::vector<CoverageLine> lines;
  // An unknown path or method counts nothing and yields no lines.
  PathItem* item = model.find_path(path);
  if (item == nullptr) return lines;
  Operation* operation = operation_for_method(item->methods, method);
  if (operation == nullptr) return lines;

  CaseTarget target;
  target.operation = operation;
  target.method_name = http::method_name(method);
  target.path = path;
  prepare_template(model, target);
  // `conflicts` is looked up by std::string, so the path is copied for the search.
  if (auto conflict = model.conflicts.find(std::string(path)); conflict != model.conflicts.end()) {
    target.conflict = &conflict->second;
  }
  target.deep_object = has_deep_object_parameter(*operation);
  target.status_texts.reserve(operation->response_coverage.responses.size());
  for (const ResponseEntry& response : operation->response_coverage.responses) {
    // The status texts are built once per batch, not once per exchange.
    target.status_texts.push_back(status_pattern_text(response.pattern));
  }
  std::vector<CounterSnapshot> snapshot;
  snapshot.reserve(snapshot_capacity(*operation));

  for (const Interaction& interaction : interactions) {
    // The tool names the operation itself; the exchange's own method and URL are not checked
    // against it.
    if (operation->hits == 0) operation->first_hit = interaction.timestamp;
    ++operation->hits;
    trace_parameters(target, model, interaction, snapshot, lines);
    // An exchange without a response traces only its parameters.
    if (interaction.response) trace_response(target, interaction, snapshot, lines);
  }
  return lines;
}

}  // namespace vt::core
