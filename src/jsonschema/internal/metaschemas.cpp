#include "jsonschema/internal/metaschemas.h"

#include <memory>
#include <mutex>
#include <optional>

#include "json/reader.h"
#include "jsonschema/internal/compiler.h"
#include "util/invariant.h"

namespace vt::jsonschema::internal {

namespace {

// An embedded document, parsed the first time it is looked up: a process checking the schemas
// of one draft never parses the other's documents.
struct LazyDocument {
  std::once_flag parsed;
  std::optional<EmbeddedDocument> document;
};

}  // namespace

const EmbeddedDocument* find_embedded_metaschema(std::string_view uri) {
  const std::vector<EmbeddedText>& texts = embedded_metaschema_texts();
  static const std::unique_ptr<LazyDocument[]> documents = std::make_unique<LazyDocument[]>(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const EmbeddedText& text = texts[i];
    if (text.uri != uri) continue;
    LazyDocument& lazy = documents[i];
    std::call_once(lazy.parsed, [&] {
      auto parsed = json::parse_json_text(text.text);
      if (!parsed) invariant_failed("Embedded meta-schema does not parse: " + parsed.message());
      lazy.document.emplace(EmbeddedDocument{text.uri, text.draft, std::move(parsed).value()});
    });
    return &*lazy.document;
  }
  return nullptr;
}

namespace {

Validator build_metaschema_validator(Draft draft) {
  Options options;
  options.draft = draft;
  options.check_meta_schema = false;
  // Draft 4 checks "pattern" with the "regex" format; 2020-12 only annotates formats.
  options.validate_formats = draft == Draft::draft4;
  std::string_view uri = draft == Draft::draft4 ? "http://json-schema.org/draft-04/schema"
                                                : "https://json-schema.org/draft/2020-12/schema";
  auto built = compile_metaschema(find_embedded_metaschema(uri)->root, options);
  if (!built) invariant_failed("Embedded meta-schema does not compile: " + built.error().message);
  return metaschema_from(std::move(built).value());
}

}  // namespace

const Validator& metaschema_validator(Draft draft) {
  // Each built the first time its draft is asked for: a process checking schemas of one draft
  // never compiles the other.
  if (draft == Draft::draft4) {
    static const Validator draft4 = build_metaschema_validator(Draft::draft4);
    return draft4;
  }
  static const Validator draft2020 = build_metaschema_validator(Draft::draft2020_12);
  return draft2020;
}

}  // namespace vt::jsonschema::internal
