/*
 * Builds, resolves and splits JSON pointers. Escaping relies on next_to_escape, which
 * append_escaped uses to copy whole runs that need no escape. resolve_pointer and split_pointer
 * both walk the text from slash to slash, and a segment is unescaped only when it holds a "~". No
 * state is kept between calls.
 */
#include "json/pointer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vt::json {

std::size_t next_to_escape(std::string_view segment, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  // Nonzero exactly when some byte of v is zero. XOR with a byte repeated eight times turns every
  // byte equal to that character into zero.
  auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  std::size_t i = from;
  // `from` must not exceed the segment's size, since the unsigned difference would wrap. A flagged
  // word only ends this loop; the byte loop below finds the exact place.
  for (; segment.size() - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, segment.data() + i, sizeof word);
    if ((has_zero_byte(word ^ (kOnes * '~')) | has_zero_byte(word ^ (kOnes * '/'))) != 0) break;
  }
  for (; i < segment.size(); ++i) {
    if (segment[i] == '~' || segment[i] == '/') return i;
  }
  return segment.size();
}

namespace {

// Unescapes one segment into `out`; false on a "~" that is not "~0" or "~1".
bool unescape_segment(std::string_view segment, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if (c != '~') {
      out.push_back(c);
      continue;
    }
    // A "~" as the last character, as in "a~", is rejected.
    if (i + 1 == segment.size()) return false;
    char next = segment[++i];
    if (next == '0') {
      out.push_back('~');
    } else if (next == '1') {
      out.push_back('/');
    } else {
      return false;
    }
  }
  return true;
}

void append_escaped(std::string& out, std::string_view segment) {
  // Runs without '~' or '/' (usually the whole segment) are appended at once.
  std::size_t start = 0;
  // For "a/b~": i=1, so "a" and "~1" are appended and start=2; the next scan gives 3, appending
  // "b" and "~0"; the scan after that gives 4, the size, and the loop ends with "a~1b~0".
  for (std::size_t i = next_to_escape(segment, 0); i < segment.size(); i = next_to_escape(segment, start)) {
    out.append(segment.data() + start, i - start);
    out += segment[i] == '~' ? "~0" : "~1";
    start = i + 1;
  }
  out.append(segment.data() + start, segment.size() - start);
}

std::optional<std::size_t> parse_index(std::string_view segment) {
  // "0" is accepted and "01" is rejected. A sign, "-" or a value past size_t's range makes
  // from_chars fail, which gives nullopt.
  if (segment.empty() || (segment.size() > 1 && segment[0] == '0')) return std::nullopt;
  std::size_t index = 0;
  auto [ptr, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
  if (ec != std::errc() || ptr != segment.data() + segment.size()) return std::nullopt;
  return index;
}

}  // namespace

std::string escape_pointer_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  append_escaped(out, segment);
  return out;
}

void append_pointer_segment(std::string& pointer, std::string_view segment) {
  pointer.reserve(pointer.size() + 1 + segment.size());  // one growth at most, for the usual segment
  pointer.push_back('/');
  append_escaped(pointer, segment);
}

void append_pointer_segment(std::string& pointer, std::size_t index) {
  // digits10 + 1 digits are enough for every size_t, so the buffer never overflows.
  char buf[std::numeric_limits<std::size_t>::digits10 + 2];
  auto result = std::to_chars(buf, buf + sizeof buf, index);
  pointer.push_back('/');
  pointer.append(buf, result.ptr);
}

void append_unescaped_leniently(std::string& out, std::string_view segment) {
  // Taken in runs up to each "~".
  for (std::size_t i = 0; i < segment.size();) {
    // find gives npos when no "~" remains; the min clamps that to the size.
    const std::size_t tilde = std::min(segment.find('~', i), segment.size());
    out.append(segment.data() + i, tilde - i);
    i = tilde;
    if (i == segment.size()) break;
    if (i + 1 < segment.size() && (segment[i + 1] == '0' || segment[i + 1] == '1')) {
      out.push_back(segment[i + 1] == '0' ? '~' : '/');
      i += 2;
    } else {
      // "~2" keeps its "~", and the "2" is copied with the next run.
      out.push_back('~');
      ++i;
    }
  }
}

const Value* resolve_pointer(const Value& root, std::string_view pointer) {
  return resolve_pointer(root, pointer, nullptr);
}

const Value* resolve_pointer(const Value& root, std::string_view pointer, const Value** outermost_shared) {
  // The root itself counts as met, so a shared root is reported even for the pointer "".
  if (outermost_shared != nullptr) *outermost_shared = root.is_shared() ? &root : nullptr;
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const Value* current = &root;
  std::string key;
  std::size_t pos = 1;
  for (;;) {
    std::size_t slash = pointer.find('/', pos);
    std::size_t length = slash == std::string_view::npos ? std::string_view::npos : slash - pos;
    std::string_view segment = pointer.substr(pos, length);
    if (current->is_object()) {
      // Without a "~", the segment is looked up directly and no key is copied.
      if (segment.find('~') == std::string_view::npos) {
        current = current->find(segment);
      } else {
        current = unescape_segment(segment, key) ? current->find(key) : nullptr;
      }
    } else if (current->is_array()) {
      auto index = parse_index(segment);
      current = index ? current->at(*index) : nullptr;
    } else {
      return nullptr;
    }
    // Only the first shared value is kept. The walk goes downward, so that value is the outermost
    // one.
    if (current != nullptr && outermost_shared != nullptr && *outermost_shared == nullptr &&
        current->is_shared()) {
      *outermost_shared = current;
    }
    // The pointer "/" names the member "" of the root. A scalar with segments still left yields
    // nullptr through the branch above.
    if (current == nullptr || slash == std::string_view::npos) return current;
    pos = slash + 1;
  }
}

std::optional<std::vector<std::string>> split_pointer(std::string_view pointer) {
  std::vector<std::string> segments;
  // "" gives an empty list, which is distinct from the nullopt of a malformed pointer.
  if (pointer.empty()) return segments;
  if (pointer.front() != '/') return std::nullopt;
  std::size_t pos = 1;
  for (;;) {
    std::size_t slash = pointer.find('/', pos);
    std::size_t length = slash == std::string_view::npos ? std::string_view::npos : slash - pos;
    std::string_view segment = pointer.substr(pos, length);
    // A trailing slash yields an empty final segment: "/a/" splits into "a" and "".
    std::string unescaped;
    if (!unescape_segment(segment, unescaped)) return std::nullopt;
    segments.push_back(std::move(unescaped));
    if (slash == std::string_view::npos) return segments;
    pos = slash + 1;
  }
}

}  // namespace vt::json
