/*
 * Builds a COM type library in memory and hands out three type infos from it. GetControlTypeInfo
 * runs Build once, which turns the two member tables into dispinterfaces through
 * BuildDispinterface and AddFunction and then ties both to a coclass. The dispinterfaces come
 * first because the coclass refers to them. The outcome, good or bad, sits in one static
 * TypeLibrary that later calls only read.
 */
#include "player/control/FlashTypeInfo.h"

#include <mutex>
#include <string>
#include <vector>

#include "player/control/DispatchTable.h"
#include "player/control/ShockwaveFlashInterfaces.h"

namespace kestrun::control {
namespace {

VARTYPE TypeOf(ValueType type) {
  switch (type) {
    case ValueType::Int: return VT_I4;
    case ValueType::Bool: return VT_BOOL;
    case ValueType::String: return VT_BSTR;
    case ValueType::Double: return VT_R8;
    case ValueType::None: break;
  }
  return VT_VOID;
}

// Widens char by char without decoding, so it fits only ASCII names; a UTF-8 name would come out
// as one wrong wchar_t per byte.
std::wstring Wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// Adds one FUNCDESC of a dispinterface and names it.
HRESULT AddFunction(ICreateTypeInfo* type, UINT index, const DispatchMember& member, INVOKEKIND invoke) {
  std::vector<ELEMDESC> params;
  std::vector<std::wstring> names{Wide(member.name)};
  VARTYPE result = VT_VOID;
  if (member.kind == MemberKind::Method) {
    for (int i = 0; i < member.argumentCount; ++i) {
      ELEMDESC element = {};
      element.tdesc.vt = TypeOf(member.arguments[i]);
      element.paramdesc.wParamFlags = PARAMFLAG_FIN;
      params.push_back(element);
      names.push_back(Wide(member.argumentNames[i]));
    }
    result = TypeOf(member.result);
  } else if (invoke == INVOKE_PROPERTYGET) {
    result = TypeOf(member.result);
  } else {
    // A setter returns nothing and takes the new value as its one parameter, typed like the
    // getter's result. It adds nothing to names, since SetFuncAndParamNames leaves the value of a
    // property put unnamed.
    ELEMDESC element = {};
    element.tdesc.vt = TypeOf(member.result);
    element.paramdesc.wParamFlags = PARAMFLAG_FIN;
    params.push_back(element);
  }
  FUNCDESC desc = {};
  desc.memid = member.dispid;
  desc.funckind = FUNC_DISPATCH;
  desc.invkind = invoke;
  desc.callconv = CC_STDCALL;
  desc.cParams = static_cast<SHORT>(params.size());
  desc.lprgelemdescParam = params.empty() ? nullptr : params.data();
  desc.elemdescFunc.tdesc.vt = result;
  HRESULT hr = type->AddFuncDesc(index, &desc);
  if (FAILED(hr)) return hr;
  // The pointers lead into the strings in names, so they are gathered only once names is complete;
  // a later push_back could move the strings.
  std::vector<LPOLESTR> pointers;
  for (auto& name : names) pointers.push_back(name.data());
  return type->SetFuncAndParamNames(index, pointers.data(), static_cast<UINT>(pointers.size()));
}

// On success the caller owns the reference in *out; on failure it is released here and *out is
// left untouched. dispatchBase may be null, and then the interface is described without its
// IDispatch base.
HRESULT BuildDispinterface(ICreateTypeLib2* library, ITypeInfo* dispatchBase, const wchar_t* name, REFGUID guid,
                           std::span<const DispatchMember> members, ICreateTypeInfo** out) {
  ICreateTypeInfo* type = nullptr;
  HRESULT hr = library->CreateTypeInfo(const_cast<LPOLESTR>(name), TKIND_DISPATCH, &type);
  if (FAILED(hr)) return hr;
  type->SetGuid(guid);
  if (dispatchBase) {
    HREFTYPE base = 0;
    if (SUCCEEDED(type->AddRefTypeInfo(dispatchBase, &base))) type->AddImplType(0, base);
  }
  // Counts functions, not members, because a read-write property takes two slots. A method, a
  // property and a member with only a getter give 0, then 1 and 2, then 3.
  UINT index = 0;
  for (const DispatchMember& member : members) {
    if (member.kind == MemberKind::Method) {
      hr = AddFunction(type, index++, member, INVOKE_FUNC);
    } else {
      hr = AddFunction(type, index++, member, INVOKE_PROPERTYGET);
      if (SUCCEEDED(hr) && member.kind == MemberKind::Property) hr = AddFunction(type, index++, member, INVOKE_PROPERTYPUT);
    }
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr)) hr = type->LayOut();
  if (FAILED(hr)) {
    type->Release();
    return hr;
  }
  *out = type;
  return S_OK;
}

// The pointers are set only when status is S_OK, and each then holds a reference that is kept
// until the process ends.
struct TypeLibrary {
  HRESULT status = E_FAIL;
  ITypeInfo* dispatch = nullptr;
  ITypeInfo* events = nullptr;
  ITypeInfo* coclass = nullptr;
};

TypeLibrary Build() {
  TypeLibrary result;
  // The library is only ever held in memory; the file name is never written.
  wchar_t path[MAX_PATH + 20] = {};
  // At most MAX_PATH characters with the terminator are written, so the 20 extra ones leave room
  // for the 16 of the file name.
  GetTempPathW(MAX_PATH, path);
  wcscat(path, L"KestrunFlash.tlb");
  ICreateTypeLib2* library = nullptr;
  result.status = CreateTypeLib2(SYS_WIN32, path, &library);
  if (FAILED(result.status)) return result;
  library->SetGuid(kTypeLibId);
  library->SetName(const_cast<LPOLESTR>(L"ShockwaveFlashObjects"));
  library->SetVersion(1, 0);
  library->SetLcid(LOCALE_NEUTRAL);

  ITypeLib* standard = nullptr;
  ITypeInfo* dispatchBase = nullptr;
  if (SUCCEEDED(LoadTypeLib(L"stdole2.tlb", &standard))) {
    standard->GetTypeInfoOfGuid(IID_IDispatch, &dispatchBase);
    standard->Release();
  }

  ICreateTypeInfo* dispatch = nullptr;
  ICreateTypeInfo* events = nullptr;
  ICreateTypeInfo* coclass = nullptr;
  HRESULT hr = BuildDispinterface(library, dispatchBase, L"IShockwaveFlash", kShockwaveFlashIid, DispatchMembers(),
                                  &dispatch);
  if (SUCCEEDED(hr)) {
    hr = BuildDispinterface(library, dispatchBase, L"_IShockwaveFlashEvents", kShockwaveFlashEventsIid,
                            EventMembers(), &events);
  }
  if (SUCCEEDED(hr)) hr = library->CreateTypeInfo(const_cast<LPOLESTR>(L"ShockwaveFlash"), TKIND_COCLASS, &coclass);
  ITypeInfo* dispatchInfo = nullptr;
  ITypeInfo* eventsInfo = nullptr;
  ITypeInfo* classInfo = nullptr;
  // Each QueryInterface adds a reference of its own, so the ICreateTypeInfo pointers can be
  // released below while the ITypeInfo ones live on.
  if (SUCCEEDED(hr)) hr = dispatch->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&dispatchInfo));
  if (SUCCEEDED(hr)) hr = events->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&eventsInfo));
  if (SUCCEEDED(hr)) {
    coclass->SetGuid(kClassId);
    coclass->SetTypeFlags(TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
    HREFTYPE dispatchRef = 0, eventsRef = 0;
    hr = coclass->AddRefTypeInfo(dispatchInfo, &dispatchRef);
    if (SUCCEEDED(hr)) hr = coclass->AddImplType(0, dispatchRef);
    if (SUCCEEDED(hr)) hr = coclass->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT);
    if (SUCCEEDED(hr)) hr = coclass->AddRefTypeInfo(eventsInfo, &eventsRef);
    if (SUCCEEDED(hr)) hr = coclass->AddImplType(1, eventsRef);
    // FSOURCE marks slot 1 as an interface the control calls and the container implements.
    if (SUCCEEDED(hr)) hr = coclass->SetImplTypeFlags(1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
    if (SUCCEEDED(hr)) hr = coclass->LayOut();
    if (SUCCEEDED(hr)) hr = coclass->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&classInfo));
  }
  if (dispatch) dispatch->Release();
  if (events) events->Release();
  if (coclass) coclass->Release();
  if (dispatchBase) dispatchBase->Release();
  library->Release();  // the type infos keep their library alive
  // A failure at one step skips those after it, so some pointers may be set and others null here.
  // The set ones are released and the result carries only the status.
  if (FAILED(hr)) {
    if (dispatchInfo) dispatchInfo->Release();
    if (eventsInfo) eventsInfo->Release();
    if (classInfo) classInfo->Release();
    result.status = hr;
    return result;
  }
  result.dispatch = dispatchInfo;
  result.events = eventsInfo;
  result.coclass = classInfo;
  result.status = S_OK;
  return result;
}

}  // namespace

// A failed build is kept too, so later calls return the same code without a new try, with *info
// set to null.
HRESULT GetControlTypeInfo(TypeInfoKind kind, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // Built on first use and kept for the life of the process.
  static std::once_flag once;
  static TypeLibrary library;
  std::call_once(once, [] { library = Build(); });
  if (FAILED(library.status)) return library.status;
  ITypeInfo* chosen = kind == TypeInfoKind::Dispatch ? library.dispatch
                      : kind == TypeInfoKind::Events ? library.events
                                                     : library.coclass;
  chosen->AddRef();
  *info = chosen;
  return S_OK;
}

}  // namespace kestrun::control
