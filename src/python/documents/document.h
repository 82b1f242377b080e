// Documents between Python objects and the JSON value model.
//
// Numbers cross as their literal text: `get_schema` writes each number as a one-member dict
// {kNumberMarker: "<literal text>"}, and `from_dict` reads such a dict back as that number, so a
// document keeps "1.50" and "1e3" through a round trip.
#pragma once

#include <string_view>

#include "json/value.h"
#include "python/binding/error.h"
#include "python/binding/py.h"
#include "python/binding/ref.h"

namespace vt::python {

inline constexpr std::string_view kNumberMarker = "$veldmark_tessaly::number";

// Converts a Python document (dicts, lists, str, numbers, ... and abstract mappings, sequences and
// dataclass instances). Deep or self-referencing structures raise RecursionError.
PyResult<json::Value> document_from_python(PyObject* object);

// The value as new Python objects, numbers as marker dicts.
PyResult<Ref> document_to_python(const json::Value& value);

}  // namespace vt::python
