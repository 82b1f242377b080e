// Belongs to the keyword families unit (keywords/families.h).
// Identifiers, references and places for definitions. The compiler's index reads the identifiers
// and anchors ("$id", "$anchor", "$dynamicAnchor", draft 4's "id") by name: they name resources.
#include <algorithm>
#include <string>
#include <utility>

#include "jsonschema/internal/keyword_compiler.h"
#include "jsonschema/internal/uri.h"
#include "jsonschema/keywords/families.h"
#include "url/percent.h"

namespace vt::jsonschema::keywords {
namespace {

using namespace internal;

// Pushes (node, instance) for the duration of a reference's evaluation; `entered` is false when
// the pair is already being evaluated (a cycle), or the nesting is too deep.
class VisitGuard {
 public:
  // Entry is refused when the visited stack already holds kMaxReferenceDepth pairs, or when this
  // node is already being evaluated against this same instance object. Instances are compared by
  // address, not by value, so entering the same schema again for a different value is allowed.
  VisitGuard(EvalContext& ctx, const Node* node, const json::Value& v) : ctx_(ctx) {
    auto pair = std::make_pair(node, &v);
    entered_ = ctx.visited.size() < kMaxReferenceDepth &&
               std::find(ctx.visited.begin(), ctx.visited.end(), pair) == ctx.visited.end();
    if (entered_) ctx.visited.push_back(pair);
  }
  // Pops only what the constructor pushed; because guards are nested stack objects, the pair
  // popped is always the one this guard added.
  ~VisitGuard() {
    if (entered_) ctx_.visited.pop_back();
  }
  // A copy would pop the same pair a second time.
  VisitGuard(const VisitGuard&) = delete;
  VisitGuard& operator=(const VisitGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  EvalContext& ctx_;
  bool entered_;
};

class RefKeyword final : public Keyword {
 public:
  RefKeyword(SharedLocation loc, const Node* target, SharedLocation fragment_loc)
      : Keyword(std::move(loc)), target_(target), fragment_loc_(std::move(fragment_loc)) {}

  // A refused entry counts as valid, so a cycle or an over-deep chain never fails the instance by
  // itself; the schema's other keywords decide.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    VisitGuard guard(ctx, target_, v);
    return !guard.entered() || target_->is_valid(v, ctx);
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    bool valid = true;
    {
      // The guard lives in its own block so the pair is popped before the reference reports its
      // own outcome.
      VisitGuard guard(ctx, target_, v);
      if (guard.entered()) valid = target_->trace(v, at, ctx);
    }
    report(ctx, at, outcome_of(valid));
    // The same outcome is also reported under the decoded JSON pointer of the reference's
    // fragment, when compile_ref found one.
    if (fragment_loc_) ctx.sink->on_keyword(at, fragment_loc_, outcome_of(valid));
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    VisitGuard guard(ctx, target_, v);
    return !guard.entered() || target_->first_error(v, at, ctx, out);
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " is not valid under the referenced schema";
  }
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    VisitGuard guard(ctx, target_, v);
    if (guard.entered()) target_->collect(v, ctx, out);
  }

 private:
  // Fixed when the keyword is compiled; every call enters this same node.
  const Node* target_;
  SharedLocation fragment_loc_;
};

class DynamicRefKeyword final : public Keyword {
 public:
  DynamicRefKeyword(SharedLocation loc, const Node* target, std::string anchor, bool bookended)
      : Keyword(std::move(loc)), target_(target), anchor_(std::move(anchor)), bookended_(bookended) {}

  // Unlike RefKeyword, the node is chosen on each call from the current dynamic scope, so the
  // guard tracks the resolved node, not target_.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    const Node* node = resolve(ctx);
    VisitGuard guard(ctx, node, v);
    return !guard.entered() || node->is_valid(v, ctx);
  }
  // What lies behind a dynamic reference is evaluated without reports: its locations pass
  // through the reference and are not entries of the schema's own map.
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    // is_valid is used so that nothing behind the reference emits reports; only this keyword's own
    // outcome is reported.
    bool valid = is_valid(v, ctx);
    report(ctx, at, outcome_of(valid));
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    const Node* node = resolve(ctx);
    VisitGuard guard(ctx, node, v);
    return !guard.entered() || node->first_error(v, at, ctx, out);
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " is not valid under the referenced schema";
  }
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    const Node* node = resolve(ctx);
    VisitGuard guard(ctx, node, v);
    if (guard.entered()) node->collect(v, ctx, out);
  }

 private:
  // The outermost resource of the dynamic scope that declares the anchor wins.
  const Node* resolve(const EvalContext& ctx) const {
    if (!bookended_) return target_;
    // The resources are searched in ctx.scope order and the first one with a dynamic node for
    // anchor_ is used. For example, if the scope is [A, B] and both declare "meta", A's node is
    // used; if neither declares it, the static target is used.
    for (const Resource* r : ctx.scope) {
      if (const Node* n = r->dynamic_node(anchor_)) return n;
    }
    return target_;
  }
  const Node* target_;
  std::string anchor_;
  bool bookended_;
};

// Only the value's type is checked here; whether it resolves is decided in compile_ref and
// compile_dynamic_ref.
Verdict check_reference(const WordValue& word, Refusal* why) {
  if (word.value.is_string()) return Verdict::accepted;
  return refuse(word, why, word_message(word.name, " must be a string"));
}

void compile_ref(KeywordSite& k) {
  KeywordCompiler::Target target;
  // When the reference cannot be resolved, nothing is added to the node.
  if (!k.compiler.resolve(k.value.as_string(), k.info, k.loc, target)) return;
  SplitUri split = split_fragment(k.value.as_string());
  SharedLocation fragment;
  // Only a fragment starting with '/' is a JSON pointer; a plain-name fragment such as "#foo" gets
  // no fragment location. Decoding happens only when a '%' is present, so "#/a%20b" gives "/a b".
  if (!split.fragment.empty() && split.fragment[0] == '/') {
    fragment = split.fragment.find('%') == std::string_view::npos
                   ? k.compiler.shared(split.fragment)
                   : k.compiler.shared(url::percent_decode(split.fragment));
  }
  const Node* node = k.compiler.target_node(target);
  k.node.add(k.compiler.wrap_reference(make_keyword<RefKeyword>(std::move(k.here), node, std::move(fragment)),
                                       node));
}

void compile_dynamic_ref(KeywordSite& k) {
  // The dynamic scope is the schema's own.
  k.compiler.tie_to_schema();
  KeywordCompiler::Target target;
  if (!k.compiler.resolve(k.value.as_string(), k.info, k.loc, target)) return;
  std::string_view fragment = split_fragment(k.value.as_string()).fragment;
  // A plain-name fragment becomes the anchor, so "#meta" gives "meta"; an empty fragment or a
  // pointer fragment gives an empty anchor.
  std::string anchor =
      (!fragment.empty() && fragment[0] != '/') ? url::percent_decode(fragment) : std::string();
  const json::Value* declared = target.value->is_object() ? target.value->find("$dynamicAnchor") : nullptr;
  // The reference is dynamic only when the resolved target itself declares "$dynamicAnchor" with
  // the same name. Otherwise resolve() always returns the static target, exactly like "$ref".
  bool bookended = !anchor.empty() && declared && declared->is_string() && declared->as_string() == anchor;
  if (bookended) k.compiler.note_dynamic_anchor(anchor);
  const Node* node = k.compiler.target_node(target);
  KeywordPtr ref = make_keyword<DynamicRefKeyword>(std::move(k.here), node, anchor, bookended);
  // The anchor is passed to wrap_reference only for a bookended reference.
  k.node.add(k.compiler.wrap_reference(std::move(ref), node, bookended ? &anchor : nullptr));
}

constexpr KeywordInfo kWords[] = {
    {"$ref", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::reference, check_reference, compile_ref},
    {"$dynamicRef", k2020, kPlain, kAsserts, kNo, kAlone, Coverage::counted, check_reference,
     compile_dynamic_ref},
    // An older draft's: counted, never compiled.
    {"$recursiveRef", kNone, kPlain, kQuiet, kNo, kAlone, Coverage::counted, nullptr, nullptr},
    {"$dynamicAnchor", k2020, kPlain, kQuiet, kNo, kAlone, Coverage::none, nullptr, nullptr},
    {"$id", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr, nullptr},
    {"$anchor", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr, nullptr},
    {"$schema", kBoth, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr, nullptr},
    {"$vocabulary", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr, nullptr},
    {"$comment", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr, nullptr},
    {"$defs", k2020, kMap, kQuiet, kNote, kAlone, Coverage::none, nullptr, nullptr},
    {"definitions", k4, kMap, kQuiet, kNote, kAlone, Coverage::none, nullptr, nullptr},
};

}  // namespace

// Returns the whole table as a span, in table order.
std::span<const KeywordInfo> reference_words() { return kWords; }

}  // namespace vt::jsonschema::keywords
