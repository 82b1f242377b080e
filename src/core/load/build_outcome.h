// What a loading step returns: its product, or the BuildError the operation builder records.
#pragma once

#include "core/registration_types.h"
#include "util/result.h"

namespace vt::core {

template <typename T>
using BuildOutcome = Result<T, BuildError>;

}  // namespace vt::core
