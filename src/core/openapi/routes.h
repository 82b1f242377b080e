// The path router of a model: each registered route maps to its full path text.
#pragma once

#include "router/router.h"

namespace vt::core {

using Routes = router::Router;

}  // namespace vt::core
