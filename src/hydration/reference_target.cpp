#include "hydration/reference_target.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "json/pointer.h"
#include "url/percent.h"
#include "util/thread_scratch.h"
#include "util/utf8.h"

namespace vt::hydration {
namespace {

using json::Value;

struct Utf8Failure {
  std::size_t valid_up_to;
  std::optional<std::size_t> error_length;
};

// Where UTF-8 decoding of `bytes` breaks down, if it does. The length of a bad sequence is the
// number of bytes that could still have started a valid one (at least 1); a text ending inside a
// sequence that was fine so far reports no length.
std::optional<Utf8Failure> find_utf8_failure(std::string_view bytes) {
  // Reference texts are nearly always ASCII, which needs no decoding.
  std::size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  for (std::size_t i = ascii; i < bytes.size();) {
    const util::Utf8Sequence sequence = util::read_utf8_sequence(bytes, i);
    if (!sequence.valid) {
      return Utf8Failure{i, sequence.truncated ? std::nullopt : std::optional<std::size_t>(sequence.length)};
    }
    i += sequence.length;
  }
  return std::nullopt;
}

// Splits a decoded pointer ("/a/b~1c") into its tokens. Only "~1" and "~0" are escapes; any
// other "~" stays as it is, as reference texts in the wild are not always well formed.
// The strings `tokens` held before are written over, keeping their room.
void split_tokens(std::string_view pointer, std::vector<std::string>& tokens) {
  std::size_t count = 0;
  auto next = [&]() -> std::string& {
    if (count == tokens.size()) tokens.emplace_back();
    std::string& token = tokens[count++];
    token.clear();
    return token;
  };
  // pointer starts with "/": the empty piece before it is not a token.
  for (std::size_t i = 1;;) {
    const std::size_t end = std::min(pointer.find('/', i), pointer.size());
    json::append_unescaped_leniently(next(), pointer.substr(i, end - i));
    if (end == pointer.size()) break;
    i = end + 1;  // past the "/"
  }
  tokens.resize(count);
}

// The document node the tokens name, or nullptr. The containers on the way are left in
// `containers`, the document itself first.
const Value* walk_document(const Value& document, const std::vector<std::string>& tokens,
                           std::vector<const Value*>& containers) {
  containers.clear();
  const Value* node = &document;
  for (const std::string& token : tokens) {
    containers.push_back(node);
    if (node->is_object()) {
      node = node->find(token);
    } else if (node->is_array()) {
      auto index = parse_index(token);
      node = index ? node->at(*index) : nullptr;
    } else {
      node = nullptr;
    }
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Whether the keyword walk might not find the target of a reference, whose pointer decodes to
// `decoded` with these tokens, in the schema validator construction leaves: the walk refuses a
// "~" that escapes nothing, which hydration keeps as it is, and construction takes out "xml"
// members, members of "properties" and elements of "required".
bool fragile_reference(std::string_view decoded, const std::vector<std::string>& tokens) {
  for (std::size_t at = decoded.find('~'); at != std::string_view::npos; at = decoded.find('~', at + 1)) {
    if (at + 1 == decoded.size() || (decoded[at + 1] != '0' && decoded[at + 1] != '1')) return true;
  }
  for (const std::string& token : tokens) {
    if (token == "xml" || token == "properties" || token == "required") return true;
  }
  return false;
}

}  // namespace

std::string HydrationError::message() const {
  switch (kind) {
    case Kind::PointerNotUtf8: {
      std::string text = "Reference pointer is not valid UTF-8: " + reference + " (";
      if (error_length) {
        text += "invalid sequence of " + std::to_string(*error_length) + " byte(s)";
      } else {
        text += "incomplete sequence";
      }
      return text + " at byte " + std::to_string(valid_up_to) + ")";
    }
    case Kind::TargetNotFound:
      return "Reference target not found: " + reference;
    case Kind::NotLocalReference:
      return "Not a local reference: " + reference;
  }
  return reference;
}

std::optional<std::size_t> parse_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value > SIZE_MAX) return std::nullopt;
  return static_cast<std::size_t>(value);
}

std::optional<HydrationError> ReferenceLocator::locate(const std::string& reference, const Value& document,
                                                       const Value*& target) {
  if (reference.size() < 2 || reference[0] != '#' || reference[1] != '/') {
    return HydrationError{HydrationError::Kind::NotLocalReference, reference, 0, std::nullopt};
  }
  const std::string_view pointer = std::string_view(reference).substr(1);
  // Without a '%' there is nothing to decode: the text is copied into the room kept.
  if (pointer.find('%') == std::string_view::npos) {
    decoded_.assign(pointer);
  } else {
    decoded_ = url::percent_decode(pointer);
  }
  if (auto failure = find_utf8_failure(decoded_)) {
    return HydrationError{HydrationError::Kind::PointerNotUtf8, reference, failure->valid_up_to,
                          failure->error_length};
  }
  split_tokens(decoded_, tokens_);
  fragile_ = fragile_reference(decoded_, tokens_);
  target = walk_document(document, tokens_, containers_);
  if (target == nullptr) {
    return HydrationError{HydrationError::Kind::TargetNotFound, reference, 0, std::nullopt};
  }
  return std::nullopt;
}

void ReferenceLocator::fill_path(TargetPath& path) const {
  path.tokens = tokens_;
  path.pointer.clear();
  for (const std::string& token : tokens_) json::append_pointer_segment(path.pointer, token);
  path.containers = containers_;
}

void ReferenceLocator::give_back() {
  constexpr std::size_t kKeptItems = 4096;
  constexpr std::size_t kKeptTokens = 64;
  util::empty_keeping_room(containers_, kKeptItems);
  if (tokens_.size() > kKeptTokens || decoded_.capacity() > kKeptItems)
    std::vector<std::string>().swap(tokens_);
  if (decoded_.capacity() > kKeptItems) std::string().swap(decoded_);
}

}  // namespace vt::hydration
