/*
 * Replaces a response's body with an iterator that raises a held read failure:
 * leave_failure_in_body takes the object in the response's `response` attribute, wraps it with the
 * failure in a new instance and stores that instance back on the same attribute. The first
 * __next__ raises the failure, and every later one raises StopIteration. close forwards to the
 * replaced object's close.
 */
#include "python/capture/failed_body.h"

#include <atomic>

#include "python/binding/entry.h"
#include "python/binding/type_builder.h"
#include "python/capture/readers.h"
#include "python/classes/class_tables.h"

namespace vt::python {

namespace {

using FailedBody = Instance<FailedBodyContents>;

struct FailedBodyClass {
  using Contents = FailedBodyContents;
  static constexpr const ClassSurface& surface = tables::kFailedBody;
  static PyTypeObject* type() { return failed_body_type(); }
};

// Visits the type first, then each non-null held reference. The result is latched because
// for_each_ref cannot stop early, so any visit after the first nonzero result is skipped.
int traverse_failed_body(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  int result = 0;
  instance_of<FailedBodyContents>(self)->contents.for_each_ref([&](Ref& ref) {
    if (result == 0 && ref) result = visit(ref.get(), arg);
  });
  return result;
}

// Empties every reference to break cycles. A cleared failure Ref then reads as already raised, so
// __next__ stops iteration.
int clear_failed_body(PyObject* self) {
  instance_of<FailedBodyContents>(self)->contents.for_each_ref([](Ref& ref) { ref = Ref(); });
  return 0;
}

// Runs under the exclusive borrow: the failure is raised once.
PyResult<Ref> failed_body_next(FailedBody& self) {
  // An empty optional and a cleared Ref both mean the failure is gone, so iteration ends.
  if (!self.contents.failure || !*self.contents.failure) {
    VT_PY_TRY(Ref stop, owned(PyObject_CallNoArgs(PyExc_StopIteration)));
    return PyError::from_exception(std::move(stop));
  }
  // The failure is taken out and the optional reset before raising, so a second call reaches
  // StopIteration instead of raising again.
  Ref failure = std::move(*self.contents.failure);
  self.contents.failure.reset();
  compat_set_raised_exception(failure.release());
  return PyError::fetch();
}

// Closes the body it replaced, as the response's own close would have.
PyResult<Ref> failed_body_close(FailedBody& self) {
  Ref original = self.contents.original;
  PyObject* name = attribute_name<"close">();
  // With nothing replaced, or no interned name, there is nothing to close and None is returned.
  if (!original || name == nullptr) return Ref::borrow(Py_None);
  PyObject* found = nullptr;
  int present = compat_get_optional_attr(original.get(), name, &found);
  // An error from the lookup propagates; a missing close is not an error.
  if (present < 0) return PyError::fetch();
  if (present == 0) return Ref::borrow(Py_None);
  Ref close = Ref::steal(found);
  return owned(PyObject_CallNoArgs(close.get()));
}

constexpr Binding kFailedBodyBindings[] = {
    bind<FailedBodyClass, "close", failed_body_close>(),
    bind_self<FailedBodyClass, "__iter__">(),
    bind<FailedBodyClass, "__next__", failed_body_next>(),
};
static_assert(binds_every_entry(FailedBodyClass::surface, kFailedBodyBindings));

}  // namespace

PyTypeObject* failed_body_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return lazy_type(cell, TypeDefinition{
                             .surface = FailedBodyClass::surface,
                             .bindings = kFailedBodyBindings,
                             .basic_size = sizeof(FailedBody),
                             .dealloc = dealloc_gc_instance<FailedBodyContents>,
                             .traverse = traverse_failed_body,
                             .clear = clear_failed_body,
                         });
}

PyResult<void> leave_failure_in_body(PyObject* response, Ref failure) {
  VT_PY_TRY(Ref original, read_attribute<"response">(response));
  VT_PY_TRY(Ref body, new_instance(failed_body_type(), FailedBodyContents{
                                                           .failure = std::move(failure),
                                                           .original = std::move(original),
                                                       }));
  PyObject* name = attribute_name<"response">();
  // Falls back to a plain string lookup when the interned name is unavailable.
  if (name == nullptr) return status(PyObject_SetAttrString(response, "response", body.get()));
  return status(PyObject_SetAttr(response, name, body.get()));
}

}  // namespace vt::python
