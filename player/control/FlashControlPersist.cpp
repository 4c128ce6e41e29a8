// Persistence (IPersistStreamInit), the events connection point and class
// information of the player control.
#include "player/control/FlashControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "player/contract/ControlContract.h"
#include "player/control/Composite.h"
#include "player/control/ControlFiles.h"
#include "player/control/DeviceTextLayout.h"
#include "player/control/DispatchTable.h"
#include "player/control/FlashControlInternal.h"
#include "player/control/FlashTypeInfo.h"
#include "player/control/MovieStream.h"
#include "player/control/MovieUrl.h"

namespace kestrun::control {

// ---------------------------------------------------------------------------
// EventConnectionPoint

EventConnectionPoint::~EventConnectionPoint() { ReleaseAll(); }

STDMETHODIMP EventConnectionPoint::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) EventConnectionPoint::AddRef() { return owner_.AddRef(); }
STDMETHODIMP_(ULONG) EventConnectionPoint::Release() { return owner_.Release(); }

STDMETHODIMP EventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = kShockwaveFlashEventsIid;
  return S_OK;
}

STDMETHODIMP EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  return owner_.QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
}

STDMETHODIMP EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  IDispatch* dispatch = nullptr;
  if (FAILED(sink->QueryInterface(kShockwaveFlashEventsIid, reinterpret_cast<void**>(&dispatch))) &&
      FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  *cookie = nextCookie_++;
  sinks_.emplace_back(*cookie, dispatch);
  return S_OK;
}

STDMETHODIMP EventConnectionPoint::Unadvise(DWORD cookie) {
  const auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.first == cookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  IDispatch* sink = it->second;
  sinks_.erase(it);
  sink->Release();
  return S_OK;
}

STDMETHODIMP EventConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

void EventConnectionPoint::Fire(DISPID dispid, std::vector<VARIANT>& arguments) {
  // A handler may unadvise (or advise) while we call it: work on a copy.
  std::vector<IDispatch*> targets;
  for (const auto& [cookie, sink] : sinks_) {
    sink->AddRef();
    targets.push_back(sink);
  }
  std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
  for (IDispatch* sink : targets) {
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    VariantClear(&result);
    sink->Release();
  }
}

void EventConnectionPoint::ReleaseAll() {
  auto sinks = std::move(sinks_);
  sinks_.clear();
  for (auto& [cookie, sink] : sinks) sink->Release();
}

// ---------------------------------------------------------------------------
// Persistence

STDMETHODIMP FlashControl::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = kClassId;
  return S_OK;
}

STDMETHODIMP FlashControl::IsDirty() { return S_FALSE; }

namespace {

// Reads exactly `size` bytes (a stream may deliver less per call).
HRESULT ReadExactly(IStream* stream, void* buffer, ULONG size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  ULONG total = 0;
  while (total < size) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(bytes + total, size - total, &got);
    if (FAILED(hr)) return hr;
    if (got == 0) return STG_E_READFAULT;
    total += got;
  }
  return S_OK;
}

}  // namespace

STDMETHODIMP FlashControl::Load(LPSTREAM stream) {
  if (!stream) return E_POINTER;
  std::uint8_t header[kMovieStreamHeaderSize];
  if (FAILED(ReadExactly(stream, header, sizeof header))) return STG_E_READFAULT;
  const MovieStreamHeader parsed = ParseMovieStreamHeader(header);
  if (parsed.error != MovieStreamError::None) return E_INVALIDARG;
  std::vector<std::uint8_t> movie;
  try {
    movie.resize(parsed.movieBytes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!movie.empty() && FAILED(ReadExactly(stream, movie.data(), parsed.movieBytes))) return STG_E_READFAULT;
  if (!movie.empty() && !HasMovieSignature(movie)) return E_INVALIDARG;
  return LoadMovieBytes(std::move(movie));
}

STDMETHODIMP FlashControl::Save(LPSTREAM stream, BOOL) {
  if (!stream) return E_POINTER;
  const std::vector<std::uint8_t> bytes = BuildMovieStream(movieBytes_);
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

STDMETHODIMP FlashControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = kMovieStreamHeaderSize + movieBytes_.size();
  return S_OK;
}

STDMETHODIMP FlashControl::InitNew() { return S_OK; }

// ---------------------------------------------------------------------------
// Connection points and class information

STDMETHODIMP FlashControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP FlashControl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (!IsEqualIID(riid, kShockwaveFlashEventsIid)) return CONNECT_E_NOCONNECTION;
  *point = &events_;
  events_.AddRef();
  return S_OK;
}

STDMETHODIMP FlashControl::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return GetControlTypeInfo(TypeInfoKind::Class, info);
}

STDMETHODIMP FlashControl::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *guid = kShockwaveFlashEventsIid;
  return S_OK;
}

}  // namespace kestrun::control
