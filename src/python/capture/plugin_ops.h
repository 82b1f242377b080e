// Belongs to the plugins unit (plugins.h), private to it: the class tables there and these
// operations use each other, so they are one unit in two files.
// What the plugins and response hooks do: track a client or session (type check against the
// library's classes, imported by name on every call; hook or wrapper installation), record
// objects the caller already holds, and hand out hooks. Every recording ends in a converter of
// capture.h.
#pragma once

#include "python/binding/binder.h"
#include "python/capture/plugins.h"

namespace vt::python {

using PluginObject = Instance<MapReference>;

// Each returns the client or session it was given.
PyResult<Ref> flask_track_client(PluginObject& self, const BoundArgs& args);
PyResult<Ref> httpx_track_client(PluginObject& self, const BoundArgs& args);
PyResult<Ref> django_track_client(PluginObject& self, const BoundArgs& args);
PyResult<Ref> requests_track_session(PluginObject& self, const BoundArgs& args);

// Each returns None once recorded.
PyResult<Ref> flask_record(PluginObject& self, const BoundArgs& args);
PyResult<Ref> httpx_record(PluginObject& self, const BoundArgs& args);
PyResult<Ref> django_record(PluginObject& self, const BoundArgs& args);
PyResult<Ref> requests_record(PluginObject& self, const BoundArgs& args);

// New hooks bound to the plugin's map.
PyResult<Ref> httpx_response_hook(PluginObject& self);
PyResult<Ref> httpx_async_response_hook(PluginObject& self);
PyResult<Ref> requests_response_hook(PluginObject& self);

// The hooks' calls: None for the synchronous ones, a pending awaitable for AsyncResponseHook.
PyResult<Ref> call_sync_response_hook(PluginObject& self, const BoundArgs& args);
PyResult<Ref> call_response_hook(PluginObject& self, const BoundArgs& args);
PyResult<Ref> call_async_response_hook(PluginObject& self, const BoundArgs& args);

// Whether the hook records: false for one unpickled where its map is not known (None).
inline bool has_map(const PluginObject& self) { return self.contents.coverage.get() != Py_None; }

// Copying and pickling the hooks (hook_pickling.cpp): a copy is the hook itself; pickled, a hook
// names its map by a token that the hook keeps from its first pickling until it is freed.
PyResult<Ref> reduce_hook(PluginObject& self);
PyResult<Ref> copy_hook(PluginObject& self);
PyResult<Ref> deep_copy_hook(PluginObject& self, const BoundArgs& args);
// The hooks' dealloc: forgets the token of a hook that was pickled, then frees it.
void dealloc_hook(PyObject* object);

}  // namespace vt::python
