// Resolution of the "$ref" members met at the top of path items, parameters, bodies and
// responses: pointers into the document, or into JSON files beside it. Nothing is fetched, and
// a document whose location is an http(s) URL reaches no local file either.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/content.h"
#include "core/load/build_memo.h"
#include "core/load/schema_dialect.h"
#include "core/load/validator_cache.h"
#include "core/parameter.h"
#include "core/registration_types.h"
#include "http/methods.h"
#include "hydration/shared_targets.h"
#include "json/value.h"
#include "util/result.h"

namespace vt::core {

// Referenced files larger than this are refused like files that cannot be opened.
inline constexpr std::uint64_t kMaxReferencedFileSize = std::uint64_t{256} << 20;

class RefResolver {
 public:
  // `targets` (may be null) holds the reference targets the load's schemas share.
  RefResolver(const json::Value& document, SchemaDialect dialect, const std::optional<std::string>& location,
              hydration::SharedTargets* targets = nullptr);

  // The value the reference names (alive as long as the resolver), or why it names nothing.
  // `enter_scope` (path-item references only) makes the referenced file's directory the base
  // for the references met until `leave_scope`.
  Result<const json::Value*, BuildError> resolve_ref(const json::Value& ref, bool enter_scope);
  void leave_scope();

  void append_build_errors(http::Method method, std::string_view path, std::vector<BuildError> errors);
  std::vector<BuildErrorRecord> take_build_errors() { return std::move(build_errors_); }

  const json::Value& document() const { return document_; }
  hydration::SharedTargets* shared_targets() const { return shared_targets_; }
  SchemaDialect dialect() const { return dialect_; }
  const std::string& base() const { return base_; }

  // Swagger 2.0 only: media types of the operation being built.
  std::optional<std::string> form_media_type;
  std::string body_media_type = "application/json";
  // What this load built so far, for the schemas and bodies the document repeats.
  ValidatorCache validators;
  // No parameter or request body build reads its input's "description".
  BuildMemo<Parameter> parameters{"description"};
  BuildMemo<ContentCoverage> contents;

 private:
  const json::Value& document_;
  hydration::SharedTargets* shared_targets_;
  SchemaDialect dialect_;
  std::string base_;
  // The location is an http(s) URL: every file reference is unsupported, as a remote one is.
  bool remote_document_;
  std::vector<std::string> scopes_;
  std::unordered_map<std::string, std::unique_ptr<json::Value>> file_cache_;
  std::vector<BuildErrorRecord> build_errors_;
};

// RFC 6901 evaluation without percent-decoding; nullptr when the pointer names nothing.
const json::Value* evaluate_pointer(const json::Value& root, std::string_view pointer);

}  // namespace vt::core
