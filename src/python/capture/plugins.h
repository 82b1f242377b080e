// The plugin classes (FlaskPlugin, HttpxPlugin, DjangoPlugin, RequestsPlugin), as CoverageMap's
// plugin properties hand them out. Each holds one strong reference to its CoverageMap object
// (map_reference.h), never to the model inside it.
#pragma once

#include "python/binding/error.h"
#include "python/binding/ref.h"
#include "python/classes/coverage_map_object.h"

namespace vt::python {

// A new plugin on every access. Each takes the map's shared borrow only for the instant of taking
// a reference to it (their entries take no borrow).
PyResult<Ref> flask_property(CoverageMapObject& self);
PyResult<Ref> httpx_property(CoverageMapObject& self);
PyResult<Ref> django_property(CoverageMapObject& self);
PyResult<Ref> requests_property(CoverageMapObject& self);

}  // namespace vt::python
