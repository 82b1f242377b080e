// The report trees of the C++ side as new Python objects: objects become dicts with their members
// inserted in stored order, sequences lists or tuples, numbers int or float, texts str.
#pragma once

#include "core/reports/report_tree.h"
#include "python/binding/error.h"
#include "python/binding/ref.h"

namespace vt::python {

// Single-precision numbers widen exactly (0.1f reads 0.10000000149011612); NaN and infinities stay
// floats. The trees come from the report emitters and are a handful of levels deep, so the
// recursion is bounded by their shape, not by input.
PyResult<Ref> report_value_to_python(const core::reports::ReportValue& value);

}  // namespace vt::python
