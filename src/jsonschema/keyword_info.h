// What a vocabulary row says of a word: the drafts that know it, where its value holds
// subschemas, whether it asserts or annotates, what the keyword coverage makes of it, and the two
// entries its family defines: the check of its value and its compile step. The rows themselves
// are the keyword families' (keywords/), one file per family; vocabulary.h finds them by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"
#include "jsonschema/options.h"

namespace vt::jsonschema {

namespace internal {
struct KeywordSite;
}  // namespace internal

// The drafts whose validator knows a word. `none`: a word of OpenAPI or of another draft, known
// only to the coverage count (the OpenAPI layer compiles some of them as keywords of its own).
enum class DraftSet : std::uint8_t { none = 0, draft4 = 1, draft2020 = 2, both = 3 };

constexpr bool knows(DraftSet drafts, Draft draft) {
  const auto bit = draft == Draft::draft4 ? DraftSet::draft4 : DraftSet::draft2020;
  return (static_cast<std::uint8_t>(drafts) & static_cast<std::uint8_t>(bit)) != 0;
}

// Where a word's value holds subschemas.
enum class ValueShape : std::uint8_t {
  plain,           // nowhere
  schema,          // the value is one
  schema_list,     // an array of them
  schema_map,      // an object of them by name
  dependency_map,  // an object of them and of property-name lists ("dependencies")
  items,           // one, or under draft 4 an array of them ("items")
};

enum class Annotation : std::uint8_t {
  none,
  plain,        // only annotates: a schema holding nothing else accepts every instance
  for_readers,  // the same, and it is text or samples for readers, left out of a printed schema
};

// What the keyword coverage makes of a word: whether it gets a keyword entry, when that entry
// can only be satisfied (valid only) or only be violated (invalid only), and which parts of the
// value are walked as subschemas or listed as alternatives.
enum class Coverage : std::uint8_t {
  none,                   // nothing: no entry, not walked
  counted,                // a keyword entry that can be satisfied and violated
  valid_only_at_zero,     // valid only when the bound is 0 ("minLength")
  valid_only_when_false,  // valid only when the value is false ("uniqueItems", draft 4 exclusive bounds)
  valid_only_when_true,   // valid only when the value is true ("nullable")
  format,                 // valid only for the formats that admit any string
  pattern,                // valid or invalid only as the pattern's analysis says
  reference,              // the target walked once, then the keyword ("$ref")
  alternatives,           // each array member an alternative the instance may match ("enum", "type")
  name_list,              // each array member a name that must be present ("required")
  negation,               // "not": invalid only when its schema accepts everything, else walked
  subschema,              // the value walked, no keyword entry ("if", "contains")
  items,                  // an array's members walked, then the keyword; otherwise the value walked
  prefix_items,           // an array's members walked; the keyword either way
  combinator,             // the members walked, then the keyword ("allOf", "anyOf", "oneOf")
  properties,             // the schemas by name walked, then the keyword
  additional,             // valid only when the schema accepts everything, otherwise walked
  dependencies,           // schemas walked, property lists and their names as alternatives
  example,                // an example entry: whether instances equal the value
};

// A word's value as its check sees it.
struct WordValue {
  std::string_view name;  // the word (one check may serve several)
  const json::Value& value;
  Draft draft;  // of the document the schema object is in
  const Options& options;
  // The word's location, which a refusal's location starts with (empty where no one asks why).
  std::string_view location;
};

// What compiling a word makes of its value, its subschemas aside (each is a schema of its own,
// and the compiler refuses one that is neither an object nor a boolean).
enum class Verdict : std::uint8_t {
  accepted,  // compiles
  refused,   // fails the build
  // Compiles to nothing, as the options ask for a value the draft's meta-schema refuses
  // (Options::skip_invalid_patterns); the validator then says that it checks less.
  left_out,
};

// Why a value is refused: the build error's message and location.
struct Refusal {
  std::string message;
  std::string location;
};

// The single statement of what compiling a word refuses: the compiler asks it before the word's
// compile step, and so does the wait check that lets a compile wait (internal/wait_check.h). Fills
// `why`, unless null, when it refuses.
using CheckEntry = Verdict (*)(const WordValue& word, Refusal* why);
// Compiles one occurrence of a word, whose value its check accepted, into the schema object's node.
using CompileEntry = void (*)(internal::KeywordSite&);

struct KeywordInfo {
  std::string_view name;
  DraftSet drafts;
  ValueShape shape;
  // It can fail an instance (by itself, or through the subschemas it applies), reporting at its
  // own location: compiling it makes that location first.
  bool asserts;
  Annotation annotation;
  // Where it can only be satisfied, it is credited whenever the schema object holding it is
  // traced valid: the validator may leave it unreported (as with one subschema in "allOf", or
  // nothing for "additionalProperties" to check).
  bool companion;
  Coverage coverage;
  // Null for a word whose compile step refuses no value.
  CheckEntry check;
  // Null for a word that compiles to nothing by itself (an annotation, or a word that the entry
  // of a neighbour reads, as "if" reads "then" and "else").
  CompileEntry compile;
};

}  // namespace vt::jsonschema
