// The count of parameter builds a load will ask for, taken before anything is built.
#pragma once

#include "core/openapi/load/ref_resolver.h"

namespace vt::core {

// Announces to the resolver's memo every parameter build the operations of `document` will ask
// for, so that each built parameter is kept exactly as long as copies of it are still needed.
// Parameters reached through references to other files are not counted (they are built all the
// same, and kept to the end of the load).
void announce_parameter_builds(RefResolver& resolver);

}  // namespace vt::core
