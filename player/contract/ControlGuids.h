// The control's identities as Win32 GUID constants, made from the texts of
// ControlContract.h. Included by the control and by every host of it, so
// CoCreateInstance, QueryInterface and FindConnectionPoint on both sides use
// the same values.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "player/contract/ControlContract.h"

namespace kestrun::control {

constexpr GUID ToGuid(const GuidFields& f) {
  return GUID{f.data1, f.data2, f.data3,
              {f.data4[0], f.data4[1], f.data4[2], f.data4[3], f.data4[4], f.data4[5], f.data4[6], f.data4[7]}};
}

inline constexpr CLSID kClassId = ToGuid(kClassIdFields);
// The dual dispatch interface IShockwaveFlash.
inline constexpr IID kShockwaveFlashIid = ToGuid(kDispatchIidFields);
// The events dispinterface _IShockwaveFlashEvents.
inline constexpr IID kShockwaveFlashEventsIid = ToGuid(kEventsIidFields);
inline constexpr GUID kTypeLibId = ToGuid(kTypeLibIdFields);

}  // namespace kestrun::control
