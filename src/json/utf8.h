// The UTF-8 helpers live in util/utf8.h. This header only keeps the Python layer's
// json::is_valid_utf8 building until that layer includes util/utf8.h itself; nothing below the
// Python layer includes it.
#pragma once

#include "util/utf8.h"

namespace vt::json {

using util::is_valid_utf8;

}  // namespace vt::json
