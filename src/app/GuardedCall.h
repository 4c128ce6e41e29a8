// Calling into a DLL that is not ours (a launcher) so that a fault inside it
// (an access violation, a division by zero, any structured exception) ends
// the call, not the projector.
#pragma once

#include <windows.h>

namespace kestrun::app {

// Runs call(context) under a structured exception frame of its own. Returns
// true when it returned normally; false when it raised a structured
// exception, whose code is stored in *exceptionCode.
bool CallGuarded(void (*call)(void* context), void* context, DWORD* exceptionCode);

}  // namespace kestrun::app
