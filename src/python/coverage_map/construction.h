// The class methods that build a CoverageMap from a dict or a file, and the construction tail
// every constructor ends with.
#pragma once

#include <optional>
#include <string>

#include "json/value.h"
#include "python/binding/binder.h"
#include "python/binding/error.h"
#include "python/binding/ref.h"

namespace vt::python {

PyResult<Ref> from_dict(const BoundArgs& args);

PyResult<Ref> from_path(const BoundArgs& args);

// Fetches the document with the interpreter released from the fetch to the finished model.
PyResult<Ref> from_url(const BoundArgs& args);

// The argument when given; otherwise whether the environment variable _VELDMARK_XDIST is "1".
bool resolve_buffering(std::optional<bool> argument);

// Builds the model from the document, joins it with its buffering state and wraps both into a
// new CoverageMap.
PyResult<Ref> finish_construction(json::Value document, std::optional<std::string> base_path,
                                  std::optional<std::string> location, bool buffering);

}  // namespace vt::python
