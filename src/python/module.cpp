// The module `veldmark_tessaly`: multi-phase initialisation, one exported name.
#include "python/binding/guard.h"
#include "python/binding/py.h"
#include "python/capture/plugins.h"
#include "python/capture/response_hooks.h"
#include "python/coverage_map/coverage_map.h"
#include "util/invariant.h"

namespace vt::python {

namespace {

PyResult<void> export_coverage_map(PyObject* module) {
  if (!PyModule_Check(module)) return downcast_error(module, "module");
  PyObject* type = reinterpret_cast<PyObject*>(coverage_map_class());

  Ref all_name = Ref::steal(PyUnicode_InternFromString("__all__"));
  if (!all_name) return PyError::fetch();
  PyObject* found = nullptr;
  int present = compat_get_optional_attr(module, all_name.get(), &found);
  if (present < 0) return PyError::fetch();
  Ref all = Ref::steal(found);
  if (!all) {
    VT_PY_TRY(all, owned(PyList_New(0)));
    VT_PY_CHECK(status(PyObject_SetAttr(module, all_name.get(), all.get())));
  } else if (!PyList_Check(all.get())) {
    return downcast_error(all.get(), "list");
  }

  Ref name = Ref::steal(PyUnicode_FromString("CoverageMap"));
  if (!name || PyList_Append(all.get(), name.get()) < 0) {
    PyErr_Clear();
    invariant_failed("could not append __name__ to __all__");
  }
  VT_PY_CHECK(status(PyObject_SetAttrString(module, "CoverageMap", type)));
  // Private, and in no __all__: what a pickled response hook names to be made again by.
  return status(PyModule_AddFunctions(module, hook_restorer()));
}

int module_exec(PyObject* module) {
  return guarded_status([&] { return export_coverage_map(module); });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_gil
    // Nothing here relies on the interpreter lock: the free-threaded interpreter keeps it off.
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "veldmark_tessaly", "", 0, nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace vt::python

PyMODINIT_FUNC PyInit_veldmark_tessaly() { return PyModuleDef_Init(&vt::python::kModule); }
