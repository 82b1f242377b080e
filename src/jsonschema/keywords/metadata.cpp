// Belongs to the keyword families unit (keywords/families.h).
// Meta-data and examples: words that only annotate, compiled to nothing.
#include "jsonschema/keywords/families.h"

namespace vt::jsonschema::keywords {
namespace {

constexpr KeywordInfo kWords[] = {
    {"title", kBoth, kPlain, kQuiet, kReaders, kAlone, Coverage::none, nullptr, nullptr},
    {"description", kBoth, kPlain, kQuiet, kReaders, kAlone, Coverage::none, nullptr, nullptr},
    {"examples", k2020, kPlain, kQuiet, kReaders, kAlone, Coverage::none, nullptr, nullptr},
    {"deprecated", k2020, kPlain, kQuiet, kReaders, kAlone, Coverage::none, nullptr, nullptr},
    {"readOnly", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr, nullptr},
    {"writeOnly", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr, nullptr},
    {"default", kBoth, kPlain, kQuiet, kNote, kAlone, Coverage::example, nullptr, nullptr},
    // OpenAPI's.
    {"example", kNone, kPlain, kQuiet, kNote, kAlone, Coverage::example, nullptr, nullptr},
};

}  // namespace

std::span<const KeywordInfo> metadata_words() { return kWords; }

}  // namespace vt::jsonschema::keywords
