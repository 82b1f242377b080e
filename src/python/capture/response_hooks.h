// The response hooks (SyncResponseHook, ResponseHook, AsyncResponseHook) that the httpx and
// requests plugins install: each records the responses it is called with (observed traffic) into
// its CoverageMap object. A hook copies as itself and pickles by a token (hook_pickling.cpp).
#pragma once

#include "python/binding/binder.h"
#include "python/capture/map_reference.h"

namespace vt::python {

PyTypeObject* sync_response_hook_type();   // httpx's Client
PyTypeObject* response_hook_type();        // requests' Session
PyTypeObject* async_response_hook_type();  // httpx's AsyncClient

// A new hook of `type` recording into `coverage` (a CoverageMap object, or None: records nothing).
PyResult<Ref> new_response_hook(PyTypeObject* type, Ref coverage);

// The module function `_restore_hook`, by which a pickled hook is made again (its definition,
// followed by the terminating empty one).
PyMethodDef* hook_restorer();

// Copying and pickling the hooks (hook_pickling.cpp): a copy is the hook itself; pickled, a hook
// names its map by a token that the hook keeps from its first pickling until it is freed.
PyResult<Ref> reduce_hook(PluginObject& self);
PyResult<Ref> copy_hook(PluginObject& self);
PyResult<Ref> deep_copy_hook(PluginObject& self, const BoundArgs& args);
// The hooks' dealloc: forgets the token of a hook that was pickled, then frees it.
void dealloc_hook(PyObject* object);

}  // namespace vt::python
