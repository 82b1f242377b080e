// The keyword vocabulary: one row for every word of a schema object that is given a meaning
// here, by the validator or by the keyword coverage counted over its traces. Whatever treats a
// keyword by its kind reads the row: the compiler (where subschemas sit, what refuses and what
// compiles the word), the check that lets a compile wait, the coverage walk (which entries the
// word gets), triviality (annotations, subschema keywords that cannot fail), the companions of a
// keyword layout and the annotated schema printer. Each word is defined once, in the file of its
// family (keywords/): its row, the check of its value, its compile step and its evaluator.
#pragma once

#include <span>
#include <string_view>

#include "jsonschema/keyword_info.h"

namespace vt::jsonschema {

// The row of a word (matched exactly), or null: a hash and, nearly always, one comparison.
const KeywordInfo* find_keyword(std::string_view name);

// Every row, family after family in the order of keywords/families.h.
std::span<const KeywordInfo> keyword_vocabulary();

}  // namespace vt::jsonschema
