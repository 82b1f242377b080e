#include "regex/translate.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "regex/unicode_property.h"

namespace vt::regex {

namespace {

constexpr std::uint32_t kMaxCount = 65535;  // PCRE2's largest {n} bound

// Surrogate code points never occur in a valid UTF-8 subject, and PCRE2 refuses them in a UTF
// pattern, so they are dropped from classes and a surrogate literal can never match.
const CodePointSet& surrogates() {
  static const CodePointSet set = CodePointSet::of_range(0xD800, 0xDFFF);
  return set;
}

// A class that matches no character ("[]" in ECMA means that, in PCRE2 it does not parse).
constexpr std::string_view kNothing = "[^\\x{0}-\\x{10FFFF}]";

// How much the caller needs the emitted text to hold together.
enum class Need {
  Any,       // a whole pattern or group body: anything goes
  Sequence,  // an item of a concatenation: an alternation must be wrapped
  Atom,      // the body of a quantifier: must be a single atom
};

void put_char(std::string& out, char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

void put_ranges(std::string& out, const CodePointSet& set) {
  for (const CodePointRange& r : set.ranges()) {
    put_char(out, r.first);
    if (r.last != r.first) {
      if (r.last != r.first + 1) out.push_back('-');
      put_char(out, r.last);
    }
  }
}

void emit_class(std::string& out, const Node& n) {
  CodePointSet set = n.set.minus(surrogates());
  if (n.properties.empty()) {
    if (set.empty()) {
      out += kNothing;
      return;
    }
    CodePointSet rest = set.complement().minus(surrogates());
    if (rest.empty()) {
      out += "[\\x{0}-\\x{10FFFF}]";
    } else if (rest.ranges().size() < set.ranges().size()) {
      out += "[^";
      put_ranges(out, rest);
      out += "]";
    } else {
      out += "[";
      put_ranges(out, set);
      out += "]";
    }
    return;
  }
  out += n.negated ? "[^" : "[";
  put_ranges(out, set);
  for (const UnicodeProperty& p : n.properties) {
    // The parser accepted only names that map; an unmapped one would be a broken invariant.
    std::optional<std::string> text = pcre2_property(p.name, p.value);
    out += p.negated ? "\\P{" : "\\p{";
    out += text.value();
    out += "}";
  }
  out += "]";
}

bool holds_capture(const Node& n) {
  if (n.kind == NodeKind::Group && n.capture_index != 0) return true;
  for (const Node& child : n.children)
    if (holds_capture(child)) return true;
  return false;
}

void put_bounds(std::string& out, std::uint32_t lo, std::optional<std::uint32_t> hi, bool greedy) {
  if (lo == 0 && !hi) {
    out += "*";
  } else if (lo == 1 && !hi) {
    out += "+";
  } else if (lo == 0 && hi == 1u) {
    out += "?";
  } else {
    out.push_back('{');
    out += std::to_string(lo);
    if (!hi || *hi != lo) out.push_back(',');
    if (hi && *hi != lo) out += std::to_string(*hi);
    out.push_back('}');
  }
  if (!greedy) out += "?";
}

// atom exactly `count` times, for any count.
void put_exactly(std::string& out, const std::string& atom, std::uint32_t count) {
  if (count <= kMaxCount) {
    if (count > 0) out += atom + "{" + std::to_string(count) + "}";
    return;
  }
  put_exactly(out, "(?:" + atom + "{" + std::to_string(kMaxCount) + "})", count / kMaxCount);
  put_exactly(out, atom, count % kMaxCount);
}

// atom between 0 and `count` times, for any count. Above PCRE2's bound the count is split into
// chunks so that every count has one spelling only: an ambiguous split, e.g.
// (?:a{0,65535})?a{0,4465}, would make a failing match try every way of dividing the count.
void put_up_to(std::string& out, const std::string& atom, std::uint32_t count, bool greedy) {
  if (count <= kMaxCount) {
    if (count > 0) {
      out += atom;
      put_bounds(out, 0, count, greedy);
    }
    return;
  }
  const std::uint32_t chunks = count / kMaxCount;
  const std::string chunk = "(?:" + atom + "{" + std::to_string(kMaxCount) + "})";
  std::string most;  // all chunks, then up to the remainder
  put_exactly(most, chunk, chunks);
  put_up_to(most, atom, count % kMaxCount, greedy);
  std::string fewer;  // fewer chunks, then less than one chunk
  put_up_to(fewer, chunk, chunks - 1, greedy);
  put_up_to(fewer, atom, kMaxCount - 1, greedy);
  out += "(?:" + (greedy ? most + "|" + fewer : fewer + "|" + most) + ")";
}

class Emitter {
 public:
  explicit Emitter(std::uint32_t capture_count) : closed_(capture_count + 1, false) {}

  std::optional<Error> error;

  void emit(std::string& out, const Node& n, Need need) {
    switch (n.kind) {
      case NodeKind::Empty:
        if (need == Need::Atom) out += "(?:)";
        return;
      case NodeKind::Literal:
        if (n.code_point >= 0xD800 && n.code_point <= 0xDFFF)
          out += kNothing;
        else
          put_char(out, n.code_point);
        return;
      case NodeKind::Class:
        emit_class(out, n);
        return;
      case NodeKind::Assertion:
        emit_assertion(out, n, need);
        return;
      case NodeKind::Repetition:
        if (need == Need::Atom) {
          out += "(?:";
          emit_repetition(out, n);
          out += ")";
        } else {
          emit_repetition(out, n);
        }
        return;
      case NodeKind::Group:
        out += n.capture_index != 0 ? "(" : "(?:";
        emit(out, n.children[0], Need::Any);
        if (n.capture_index != 0) close_group(n.capture_index);
        out += ")";
        return;
      case NodeKind::BackReference:
        // ECMA matches left to right and clears a repeated group's captures at the start of every
        // round, so a reference can only see a group that closed before it on the same path: one
        // written later, around it, or in another alternative always matches the empty string.
        // PCRE2 would fail such a reference or use an earlier round's text, so it is not passed on.
        // (A look-behind reads right to left in ECMA; there PCRE2's reading is kept.)
        if (look_behind_depth_ == 0 && (n.capture_index >= closed_.size() || !closed_[n.capture_index])) {
          if (need == Need::Atom) out += "(?:)";
          return;
        }
        out += "\\g{" + std::to_string(n.capture_index) + "}";
        return;
      case NodeKind::Concat:
        if (need == Need::Atom) out += "(?:";
        for (const Node& item : n.children) emit(out, item, Need::Sequence);
        if (need == Need::Atom) out += ")";
        return;
      case NodeKind::Alternation: {
        if (need != Need::Any) out += "(?:";
        // Groups closed in one alternative are not closed for the next; after the alternation,
        // any of them may be.
        const std::size_t mark = closed_log_.size();
        std::vector<std::uint32_t> closed_inside;
        for (std::size_t i = 0; i < n.children.size(); ++i) {
          if (i) out += "|";
          emit(out, n.children[i], Need::Sequence);
          for (std::size_t k = mark; k < closed_log_.size(); ++k) {
            closed_[closed_log_[k]] = false;
            closed_inside.push_back(closed_log_[k]);
          }
          closed_log_.resize(mark);
        }
        for (std::uint32_t g : closed_inside) close_group(g);
        if (need != Need::Any) out += ")";
        return;
      }
    }
  }

 private:
  void emit_assertion(std::string& out, const Node& n, Need need) {
    const char* open = nullptr;
    switch (n.assertion) {
      case AssertionKind::StartOfText:
        out += "\\A";
        return;
      case AssertionKind::EndOfText:
        out += "\\z";
        return;
      // Without PCRE2_UCP PCRE2's word characters are exactly ECMA's [A-Za-z0-9_].
      case AssertionKind::WordBoundary:
        out += "\\b";
        return;
      case AssertionKind::NotWordBoundary:
        out += "\\B";
        return;
      case AssertionKind::LookAhead:
        open = "(?=";
        break;
      case AssertionKind::NegativeLookAhead:
        open = "(?!";
        break;
      case AssertionKind::LookBehind:
        open = "(?<=";
        break;
      case AssertionKind::NegativeLookBehind:
        open = "(?<!";
        break;
    }
    if (need == Need::Atom) out += "(?:";
    out += open;
    bool behind =
        n.assertion == AssertionKind::LookBehind || n.assertion == AssertionKind::NegativeLookBehind;
    look_behind_depth_ += behind ? 1 : 0;
    emit(out, n.children[0], Need::Any);
    look_behind_depth_ -= behind ? 1 : 0;
    out += ")";
    if (need == Need::Atom) out += ")";
  }

  void close_group(std::uint32_t index) {
    if (index >= closed_.size() || closed_[index]) return;
    closed_[index] = true;
    closed_log_.push_back(index);
  }

  std::vector<bool> closed_;               // by capture index: groups that may hold a value at this point
  std::vector<std::uint32_t> closed_log_;  // the indices set in closed_, in order, to undo them
  int look_behind_depth_ = 0;

  void emit_repetition(std::string& out, const Node& n) {
    const Node& body = n.children[0];
    if (n.min <= kMaxCount && (!n.max || *n.max <= kMaxCount)) {
      emit(out, body, Need::Atom);
      put_bounds(out, n.min, n.max, n.greedy);
      return;
    }
    if (holds_capture(body)) {
      if (!error)
        error = Error{"repetition bound above " + std::to_string(kMaxCount) + " on a capture group"};
      return;
    }
    std::string atom;
    emit(atom, body, Need::Atom);
    out += "(?:";
    put_exactly(out, atom, n.min);
    if (!n.max) {
      out += atom;
      put_bounds(out, 0, std::nullopt, n.greedy);
    } else if (*n.max > n.min) {
      put_up_to(out, atom, *n.max - n.min, n.greedy);
    }
    out += ")";
  }
};

}  // namespace

Result<std::string> to_pcre2_pattern(const Ast& ast) {
  Emitter emitter(ast.capture_count);
  std::string out;
  emitter.emit(out, ast.root, Need::Any);
  if (emitter.error) return std::move(*emitter.error);
  return out;
}

}  // namespace vt::regex
