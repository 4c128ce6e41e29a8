// Type information of the control, built once per process in memory from
// the dispatch table (no type library file is needed): the dispatch
// interface, the events dispinterface and the coclass that names the events
// as its default source, which is how a container finds them through
// IProvideClassInfo.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace kestrun::control {

enum class TypeInfoKind { Dispatch, Events, Class };

// AddRef'ed type information, or a failure code when it could not be built.
HRESULT GetControlTypeInfo(TypeInfoKind kind, ITypeInfo** info);

}  // namespace kestrun::control
