// The class methods that build a CoverageMap from a dict or a file, and the construction tail
// every constructor ends with.
#pragma once

#include <optional>
#include <string>

#include "json/value.h"
#include "python/binder.h"
#include "python/error.h"
#include "python/ref.h"

namespace vt::python {

inline constexpr Param kFromDictParams[] = {
    {.name = "schema"},
    {.name = "base_path", .required = false, .keyword_only = true},
    {.name = "location", .required = false, .keyword_only = true},
    {.name = "buffering", .required = false, .keyword_only = true},
};
inline constexpr Signature kFromDictSignature{"CoverageMap.from_dict()", kFromDictParams};
PyResult<Ref> from_dict(const BoundArgs& args);

inline constexpr Param kFromPathParams[] = {
    {.name = "path"},
    {.name = "base_path", .required = false, .keyword_only = true},
    {.name = "buffering", .required = false, .keyword_only = true},
};
inline constexpr Signature kFromPathSignature{"CoverageMap.from_path()", kFromPathParams};
PyResult<Ref> from_path(const BoundArgs& args);

inline constexpr Param kFromUrlParams[] = {
    {.name = "url"},
    {.name = "base_path", .required = false, .keyword_only = true},
    {.name = "buffering", .required = false, .keyword_only = true},
};
inline constexpr Signature kFromUrlSignature{"CoverageMap.from_url()", kFromUrlParams};
// Fetches the document with the interpreter released from the fetch to the finished model.
PyResult<Ref> from_url(const BoundArgs& args);

// The argument when given; otherwise whether the environment variable _VELDMARK_XDIST is "1".
bool resolve_buffering(std::optional<bool> argument);

// Builds the model from the document, joins it with its buffering state and wraps both into a
// new CoverageMap.
PyResult<Ref> finish_construction(json::Value document, std::optional<std::string> base_path,
                                  std::optional<std::string> location, bool buffering);

}  // namespace vt::python
