// The keyword families: the rows of the vocabulary, one file per family (keywords/<family>.cpp).
// A family file defines each of its words once: its row, the check of its value (what compiling
// it refuses), its compile step and its evaluator. The vocabulary (vocabulary.h) puts the rows
// together in this order.
#pragma once

#include <span>

#include "jsonschema/keyword_info.h"

namespace vt::jsonschema::keywords {

// Identifiers, references and places for definitions (references.cpp).
std::span<const KeywordInfo> reference_words();
// Meta-data and examples, which only annotate (metadata.cpp).
std::span<const KeywordInfo> metadata_words();
// Words that judge an instance of any kind: type, enum, const, format (any_instance.cpp).
std::span<const KeywordInfo> any_instance_words();
// Numbers: bounds and multiples (numbers.cpp).
std::span<const KeywordInfo> number_words();
// Strings: length, pattern, content (strings.cpp).
std::span<const KeywordInfo> string_words();
// Arrays: items in their forms, contains, counts, uniqueness, unevaluated items (arrays.cpp).
std::span<const KeywordInfo> array_words();
// Objects: properties in their forms, required, counts, dependencies, property names,
// unevaluated properties (objects.cpp).
std::span<const KeywordInfo> object_words();
// Combinators and conditionals: allOf, anyOf, oneOf, not, if/then/else (combinators.cpp).
std::span<const KeywordInfo> combinator_words();

}  // namespace vt::jsonschema::keywords

namespace vt::jsonschema::keywords {

// The rows' shorthands: name, drafts, shape, asserts, annotation, companion, coverage, check,
// compile step.
inline constexpr DraftSet kBoth = DraftSet::both, k4 = DraftSet::draft4, k2020 = DraftSet::draft2020,
                          kNone = DraftSet::none;
inline constexpr ValueShape kPlain = ValueShape::plain, kSchema = ValueShape::schema,
                            kList = ValueShape::schema_list, kMap = ValueShape::schema_map;
inline constexpr Annotation kNo = Annotation::none, kNote = Annotation::plain,
                            kReaders = Annotation::for_readers;
inline constexpr bool kAsserts = true, kQuiet = false, kCompanion = true, kAlone = false;

}  // namespace vt::jsonschema::keywords
