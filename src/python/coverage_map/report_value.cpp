/*
 * Converts a report value tree into new Python objects by recursion. report_value_to_python
 * switches on the value's kind and hands sequences and objects to the two helpers, which call back
 * into it for each child. A failure at any depth returns its error at once, and the partly built
 * containers are released by their Refs.
 */
#include "python/coverage_map/report_value.h"

#include "python/binding/dict_items.h"
#include "util/invariant.h"

namespace vt::python {

namespace {

using core::reports::ReportValue;
using core::reports::SequenceKind;

PyResult<Ref> sequence_to_python(const ReportValue& value) {
  const std::vector<ReportValue>& items = value.items();
  const auto size = static_cast<Py_ssize_t>(items.size());
  const bool tuple = value.sequence_kind() == SequenceKind::tuple;
  // The sequence kind decides between tuple and list. Both are created at full size and then
  // filled by index.
  VT_PY_TRY(Ref sequence, owned(tuple ? PyTuple_New(size) : PyList_New(size)));
  for (Py_ssize_t i = 0; i < size; ++i) {
    VT_PY_TRY(Ref item, report_value_to_python(items[static_cast<std::size_t>(i)]));
    // The new container's slots are empty; SET_ITEM takes the reference over.
    if (tuple) {
      PyTuple_SET_ITEM(sequence.get(), i, item.release());
    } else {
      PyList_SET_ITEM(sequence.get(), i, item.release());
    }
  }
  return sequence;
}

PyResult<Ref> object_to_python(const ReportValue& value) {
  VT_PY_TRY(Ref dict, owned(PyDict_New()));
  for (const ReportValue::Member& member : value.members()) {
    VT_PY_TRY(Ref key, new_str(member.first));
    VT_PY_TRY(Ref item, report_value_to_python(member.second));
    // PyDict_SetItem adds its own references, so the key and item Refs release theirs at the end
    // of each pass. A repeated member name keeps its last value.
    VT_PY_CHECK(status(PyDict_SetItem(dict.get(), key.get(), item.get())));
  }
  return dict;
}

}  // namespace

PyResult<Ref> report_value_to_python(const ReportValue& value) {
  switch (value.kind()) {
    case ReportValue::Kind::null:
      return Ref::borrow(Py_None);
    case ReportValue::Kind::boolean:
      return Ref::borrow(value.as_bool() ? Py_True : Py_False);
    case ReportValue::Kind::integer:
      return owned(PyLong_FromLongLong(value.as_int()));
    case ReportValue::Kind::unsigned_integer:
      return owned(PyLong_FromUnsignedLongLong(value.as_uint()));
    case ReportValue::Kind::float64:
      return owned(PyFloat_FromDouble(value.as_double()));
    case ReportValue::Kind::float32:
      return owned(PyFloat_FromDouble(static_cast<double>(value.as_float())));
    case ReportValue::Kind::string:
      return new_str(value.as_string());
    case ReportValue::Kind::sequence:
      return sequence_to_python(value);
    case ReportValue::Kind::object:
      return object_to_python(value);
  }
  // Reached only for a kind outside the enumerators.
  invariant_failed("Unknown report value kind");
}

}  // namespace vt::python
