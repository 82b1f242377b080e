// Where a local reference ("#/components/schemas/Pet") leads in a document: the node it names
// and the way there, or why it names none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vt::hydration {

struct HydrationError {
  enum class Kind : std::uint8_t {
    // The pointer of a "$ref", once its %XX escapes are decoded, is not UTF-8.
    PointerNotUtf8 = 0,
    // The pointer names nothing in the document.
    TargetNotFound = 1,
    // Not "#/" followed by a pointer: "#", "#Pet", "other.json#/x", a URL.
    NotLocalReference = 2,
  };

  Kind kind = Kind::TargetNotFound;
  // The "$ref" text as written (every kind; the one payload of TargetNotFound and
  // NotLocalReference).
  std::string reference;
  // PointerNotUtf8: bytes of valid UTF-8 before the bad sequence, counted in the decoded
  // pointer (the text after "#"), and the length of the bad sequence; nullopt when the text
  // ends inside a sequence that was valid so far.
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> error_length;

  // One line for error records, e.g. "Reference target not found: #/components/schemas/Missing".
  std::string message() const;
};

// Where a target lies: the tokens of its pointer, and the pointer written again from them (so
// every spelling of one place gives one text, in which "/" only ever separates tokens).
// The document's containers on the way are kept too: the first is the document itself.
struct TargetPath {
  std::vector<std::string> tokens;
  std::string pointer;
  std::vector<const json::Value*> containers;
};

// A target of a reference: the document node and where it lies.
struct Target {
  const json::Value* node;
  const TargetPath* path;
};

// A strict array index: decimal digits, no sign, no leading zero, fits 64 bits.
std::optional<std::size_t> parse_index(std::string_view token);

// Finds the targets of references in a document, one after another, keeping the room of what
// it reads a reference into from one to the next.
class ReferenceLocator {
 public:
  // The node `reference` names in `document` (`target`), or why it names none. Only "~1" and
  // "~0" are escapes of the pointer; any other "~" stays as it is, as reference texts in the
  // wild are not always well formed. On success the calls below tell about this reference
  // until the next one.
  std::optional<HydrationError> locate(const std::string& reference, const json::Value& document,
                                       const json::Value*& target);
  // `path` written over with where the target lies.
  void fill_path(TargetPath& path) const;
  // Whether the keyword walk might not find the target in the schema validator construction
  // leaves: the walk refuses a "~" that escapes nothing, which is kept here, and construction
  // takes out "xml" members, members of "properties" and elements of "required".
  bool fragile() const { return fragile_; }

  // Emptied for the next use, its room kept unless one long reference left much of it.
  void give_back();

 private:
  std::string decoded_;
  std::vector<std::string> tokens_;
  std::vector<const json::Value*> containers_;
  bool fragile_ = false;
};

}  // namespace vt::hydration
