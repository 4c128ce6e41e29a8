// IDispatch and the IShockwaveFlash members of the player control.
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
#include "com/Bstr.h"
#include "player/control/FlashControlInternal.h"
#include "player/control/FlashTypeInfo.h"
#include "player/control/MovieStream.h"
#include "player/control/MovieUrl.h"

namespace kestrun::control {

// ---------------------------------------------------------------------------
// IDispatch

STDMETHODIMP FlashControl::GetTypeInfoCount(UINT* count) {
  // The answer is 0 or 1 by the rules of IDispatch; 1 promises that GetTypeInfo works for index 0.
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

STDMETHODIMP FlashControl::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // The out pointer is already null here, so a caller that ignores the error does not release
  // garbage.
  if (index != 0) return DISP_E_BADINDEX;
  return GetControlTypeInfo(TypeInfoKind::Dispatch, info);
}

// The first name is the member, the rest are names of its arguments. An argument's id is its place
// in the declaration, counted from 0, so the third argument gets 2. Unknown names do not stop the
// search: the ids that were found are still filled in, and the return code reports that some were
// not.
STDMETHODIMP FlashControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  // The table is searched in UTF-8, so the wide name is converted first.
  const DispatchMember* member = FindMemberByName(ToUtf8(names[0]));
  ids[0] = member ? member->dispid : DISPID_UNKNOWN;
  bool allKnown = member != nullptr;
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    // Without a member there is no argument list to search, but the loop still runs so that each
    // id is set to unknown.
    if (!member) continue;
    const std::string argument = ToUtf8(names[i]);
    for (int a = 0; a < member->argumentCount; ++a) {
      // Argument names are compared without regard to case, as scripting hosts expect. The table's
      // name is copied into a string first, which gives the C function its terminating zero.
      if (_stricmp(argument.c_str(), std::string(member->argumentNames[a]).c_str()) == 0) ids[i] = a;
    }
    allKnown = allKnown && ids[i] != DISPID_UNKNOWN;
  }
  // One unknown name is enough for the error code; callers then look through the ids for
  // DISPID_UNKNOWN.
  return allKnown ? S_OK : DISP_E_UNKNOWNNAME;
}

namespace {

// Gives the COM type an argument is converted to before the call. The choice fixes which
// ArgumentList accessor may read it later: VT_I4 with Int, VT_BSTR with Text, and so on.
VARTYPE VariantTypeOf(ValueType type) {
  switch (type) {
    case ValueType::Int: return VT_I4;
    case ValueType::Bool: return VT_BOOL;
    case ValueType::String: return VT_BSTR;
    case ValueType::Double: return VT_R8;
    case ValueType::None: break;
  }
  return VT_EMPTY;
}

// Converted arguments of one Invoke, cleared on every path.
struct ArgumentList {
  std::array<VARIANT, kMaxMemberArguments> values;
  int count = 0;
  // VariantChangeType clears its destination before writing, so the slots have to be valid empty
  // variants from the start; stray bytes could be taken for a string to free.
  ArgumentList() {
    for (auto& v : values) VariantInit(&v);
  }
  ~ArgumentList() {
    for (auto& v : values) VariantClear(&v);
  }
  // The accessors read the union without looking at the type. They hold good for a slot that
  // ConvertArgument has filled with the matching type.
  long Int(int i) const { return V_I4(&values[i]); }
  // The string still belongs to the list and is freed with it when Invoke returns, so a member
  // that wants to keep the text needs its own copy.
  BSTR Text(int i) const { return V_BSTR(&values[i]); }
  bool Bool(int i) const { return V_BOOL(&values[i]) != VARIANT_FALSE; }
  double Double(int i) const { return V_R8(&values[i]); }
};

// Converts argument `i` (declaration order) of `params` to `type`.
HRESULT ConvertArgument(const DISPPARAMS& params, int declarationIndex, int totalCount, ValueType type, VARIANT& out,
                        UINT* argumentError) {
  // COM passes arguments last first. With three arguments, declaration index 0 is found at
  // rgvarg[2] and index 2 at rgvarg[0].
  const int position = totalCount - 1 - declarationIndex;
  VARIANT* source = &params.rgvarg[position];
  // The conversion writes to a separate variant, so the caller's argument keeps its type. It lets
  // a script pass the text "3" where a number is wanted.
  const HRESULT hr = VariantChangeType(&out, source, 0, VariantTypeOf(type));
  if (FAILED(hr)) {
    // The index reported is the one in the reversed array, as IDispatch defines it, not the
    // declaration index.
    if (argumentError) *argumentError = static_cast<UINT>(position);
    // Whatever the reason, a value out of range included, the caller gets the one code that goes
    // with argumentError.
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

}  // namespace

// Finds the member in the dispatch table, checks the kind of call and the number of arguments
// against it, converts the arguments to the declared types and then calls the ordinary interface
// method. Late-bound and early-bound callers thus end in the same code. Property writes are
// finished in the first switch; reads and method calls share the second.
STDMETHODIMP FlashControl::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO*, UINT* argumentError) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const DispatchMember* member = FindMemberByDispid(id);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  // Stands in for a missing parameter block, so the checks below see zero arguments and need no
  // null test of their own.
  DISPPARAMS empty = {nullptr, nullptr, 0, 0};
  if (!params) params = &empty;
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
  // Done before the first step that can fail on the arguments, so the caller can clear the result
  // after those errors too.
  if (result) VariantInit(result);

  // Keep the object alive even if a handler called from here releases it.
  AddRef();
  // A local object does the release because this method has many return statements. It is declared
  // before the arguments and therefore destroyed after them, so the reference is the last thing
  // given back.
  struct ReleaseOnExit {
    FlashControl* self;
    ~ReleaseOnExit() { self->Release(); }
  } guard{this};

  ArgumentList args;
  const bool isProperty = member->kind != MemberKind::Method;
  // Both forms of assignment are treated alike, since no property here holds an object. The test
  // comes before the read test, so a call carrying a put flag is a write.
  const bool put = isProperty && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF));
  if (put) {
    if (member->kind == MemberKind::ReadOnlyProperty) return DISP_E_MEMBERNOTFOUND;
    // The count of named arguments is left alone on this path: by convention a property write
    // carries one, DISPID_PROPERTYPUT, and refusing it would refuse ordinary assignments.
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    // A property's `result` type is also the type of the value written to it, so one table entry
    // serves both directions.
    if (HRESULT hr = ConvertArgument(*params, 0, 1, member->result, args.values[0], argumentError); FAILED(hr)) return hr;
    const ValueType type = member->result;
    // A writable property needs a case here as well as its table entry; with the entry alone,
    // assigning to it reports that the member was not found.
    switch (id) {
      case dispid::Playing: return put_Playing(ToVariantBool(args.Bool(0)));
      case dispid::Quality: return put_Quality(args.Int(0));
      case dispid::ScaleMode: return put_ScaleMode(args.Int(0));
      case dispid::AlignMode: return put_AlignMode(args.Int(0));
      case dispid::BackgroundColor: return put_BackgroundColor(args.Int(0));
      case dispid::Loop: return put_Loop(ToVariantBool(args.Bool(0)));
      case dispid::Movie: return put_Movie(args.Text(0));
      case dispid::FrameNum: return put_FrameNum(args.Int(0));
      case dispid::WMode: return put_WMode(args.Text(0));
      case dispid::SAlign: return put_SAlign(args.Text(0));
      case dispid::Menu: return put_Menu(ToVariantBool(args.Bool(0)));
      case dispid::Base: return put_Base(args.Text(0));
      case dispid::Scale: return put_Scale(args.Text(0));
      case dispid::DeviceFont: return put_DeviceFont(ToVariantBool(args.Bool(0)));
      case dispid::EmbedMovie: return put_EmbedMovie(ToVariantBool(args.Bool(0)));
      case dispid::BGColor: return put_BGColor(args.Text(0));
      case dispid::Quality2: return put_Quality2(args.Text(0));
      case dispid::SWRemote: return put_SWRemote(args.Text(0));
      case dispid::FlashVars: return put_FlashVars(args.Text(0));
      case dispid::AllowScriptAccess: return put_AllowScriptAccess(args.Text(0));
      default: (void)type; return DISP_E_MEMBERNOTFOUND;
    }
  }

  if (isProperty) {
    // A plain method call is accepted for a read as well, because some script hosts cannot tell
    // reading a property from calling a method without arguments and send both flags.
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  } else {
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
    // Argument names are refused although GetIDsOfNames gives ids for them: ConvertArgument goes
    // by position alone and would put named values in the wrong places.
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    // The count must match exactly; there are no optional arguments. This also keeps the index
    // into rgvarg within bounds.
    if (static_cast<int>(params->cArgs) != member->argumentCount) return DISP_E_BADPARAMCOUNT;
    for (int i = 0; i < member->argumentCount; ++i) {
      if (HRESULT hr = ConvertArgument(*params, i, member->argumentCount, member->arguments[i], args.values[i],
                                       argumentError);
          FAILED(hr)) {
        return hr;
      }
    }
  }

  // Every call that answers something writes it into `answer`.
  VARIANT answer;
  // Left empty by members that answer nothing and by calls that fail, so the copy at the end is
  // valid in those cases too.
  VariantInit(&answer);
  HRESULT hr = S_OK;
  long number = 0;
  // Needed beside `number` because some getters take int* and others long*. The two types have the
  // same size on Windows, but their pointers do not convert.
  int small = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  BSTR text = nullptr;
  double real = 0;
  const auto setInt = [&](long v) { V_VT(&answer) = VT_I4; V_I4(&answer) = v; };
  const auto setBool = [&](VARIANT_BOOL v) { V_VT(&answer) = VT_BOOL; V_BOOL(&answer) = v; };
  // Takes over the string without copying it. From here the variant owns it, and `text` must not
  // be freed as well.
  const auto setText = [&](BSTR v) { V_VT(&answer) = VT_BSTR; V_BSTR(&answer) = v; };
  const auto setReal = [&](double v) { V_VT(&answer) = VT_R8; V_R8(&answer) = v; };

  // A value is put in the answer just when its getter succeeded, so an error leaves the result
  // empty and not filled with a leftover zero.
  switch (id) {
    case dispid::ReadyState: if (SUCCEEDED(hr = get_ReadyState(&number))) setInt(number); break;
    case dispid::TotalFrames: if (SUCCEEDED(hr = get_TotalFrames(&number))) setInt(number); break;
    case dispid::Playing: if (SUCCEEDED(hr = get_Playing(&flag))) setBool(flag); break;
    case dispid::Quality: if (SUCCEEDED(hr = get_Quality(&small))) setInt(small); break;
    case dispid::ScaleMode: if (SUCCEEDED(hr = get_ScaleMode(&small))) setInt(small); break;
    case dispid::AlignMode: if (SUCCEEDED(hr = get_AlignMode(&small))) setInt(small); break;
    case dispid::BackgroundColor: if (SUCCEEDED(hr = get_BackgroundColor(&number))) setInt(number); break;
    case dispid::Loop: if (SUCCEEDED(hr = get_Loop(&flag))) setBool(flag); break;
    case dispid::Movie: if (SUCCEEDED(hr = get_Movie(&text))) setText(text); break;
    case dispid::FrameNum: if (SUCCEEDED(hr = get_FrameNum(&number))) setInt(number); break;
    case dispid::WMode: if (SUCCEEDED(hr = get_WMode(&text))) setText(text); break;
    case dispid::SAlign: if (SUCCEEDED(hr = get_SAlign(&text))) setText(text); break;
    case dispid::Menu: if (SUCCEEDED(hr = get_Menu(&flag))) setBool(flag); break;
    case dispid::Base: if (SUCCEEDED(hr = get_Base(&text))) setText(text); break;
    case dispid::Scale: if (SUCCEEDED(hr = get_Scale(&text))) setText(text); break;
    case dispid::DeviceFont: if (SUCCEEDED(hr = get_DeviceFont(&flag))) setBool(flag); break;
    case dispid::EmbedMovie: if (SUCCEEDED(hr = get_EmbedMovie(&flag))) setBool(flag); break;
    case dispid::BGColor: if (SUCCEEDED(hr = get_BGColor(&text))) setText(text); break;
    case dispid::Quality2: if (SUCCEEDED(hr = get_Quality2(&text))) setText(text); break;
    case dispid::SWRemote: if (SUCCEEDED(hr = get_SWRemote(&text))) setText(text); break;
    case dispid::FlashVars: if (SUCCEEDED(hr = get_FlashVars(&text))) setText(text); break;
    case dispid::AllowScriptAccess: if (SUCCEEDED(hr = get_AllowScriptAccess(&text))) setText(text); break;

    case dispid::SetZoomRect: hr = SetZoomRect(args.Int(0), args.Int(1), args.Int(2), args.Int(3)); break;
    case dispid::Zoom: hr = Zoom(args.Int(0)); break;
    case dispid::Pan: hr = Pan(args.Int(0), args.Int(1), args.Int(2)); break;
    case dispid::Play: hr = Play(); break;
    case dispid::Stop: hr = Stop(); break;
    case dispid::Back: hr = Back(); break;
    case dispid::Forward: hr = Forward(); break;
    case dispid::Rewind: hr = Rewind(); break;
    case dispid::StopPlay: hr = StopPlay(); break;
    case dispid::GotoFrame: hr = GotoFrame(args.Int(0)); break;
    case dispid::CurrentFrame: if (SUCCEEDED(hr = CurrentFrame(&number))) setInt(number); break;
    case dispid::IsPlaying: if (SUCCEEDED(hr = IsPlaying(&flag))) setBool(flag); break;
    case dispid::PercentLoaded: if (SUCCEEDED(hr = PercentLoaded(&number))) setInt(number); break;
    case dispid::FrameLoaded: if (SUCCEEDED(hr = FrameLoaded(args.Int(0), &flag))) setBool(flag); break;
    case dispid::FlashVersion: if (SUCCEEDED(hr = FlashVersion(&number))) setInt(number); break;
    case dispid::LoadMovie: hr = LoadMovie(args.Int(0), args.Text(1)); break;
    case dispid::TGotoFrame: hr = TGotoFrame(args.Text(0), args.Int(1)); break;
    case dispid::TGotoLabel: hr = TGotoLabel(args.Text(0), args.Text(1)); break;
    case dispid::TCurrentFrame: if (SUCCEEDED(hr = TCurrentFrame(args.Text(0), &number))) setInt(number); break;
    case dispid::TCurrentLabel: if (SUCCEEDED(hr = TCurrentLabel(args.Text(0), &text))) setText(text); break;
    case dispid::TPlay: hr = TPlay(args.Text(0)); break;
    case dispid::TStopPlay: hr = TStopPlay(args.Text(0)); break;
    case dispid::SetVariable: hr = SetVariable(args.Text(0), args.Text(1)); break;
    case dispid::GetVariable: if (SUCCEEDED(hr = GetVariable(args.Text(0), &text))) setText(text); break;
    case dispid::TSetProperty: hr = TSetProperty(args.Text(0), args.Int(1), args.Text(2)); break;
    case dispid::TGetProperty: if (SUCCEEDED(hr = TGetProperty(args.Text(0), args.Int(1), &text))) setText(text); break;
    case dispid::TCallFrame: hr = TCallFrame(args.Text(0), args.Int(1)); break;
    case dispid::TCallLabel: hr = TCallLabel(args.Text(0), args.Text(1)); break;
    case dispid::TSetPropertyNum: hr = TSetPropertyNum(args.Text(0), args.Int(1), args.Double(2)); break;
    case dispid::TGetPropertyNum: if (SUCCEEDED(hr = TGetPropertyNum(args.Text(0), args.Int(1), &real))) setReal(real); break;
    case dispid::TGetPropertyAsNumber:
      if (SUCCEEDED(hr = TGetPropertyAsNumber(args.Text(0), args.Int(1), &real))) setReal(real);
      break;
    // Reached when the table knows a member that this switch does not, so a new member has to be
    // added in both places.
    default: hr = DISP_E_MEMBERNOTFOUND; break;
  }
  // A bitwise copy that hands any string over to the caller, who must clear it. For that reason
  // `answer` is not cleared on this branch.
  if (result) {
    *result = answer;
  } else {
    // The caller did not ask for the answer, so a string made for it has to be freed here.
    VariantClear(&answer);
  }
  return hr;
}

// ---------------------------------------------------------------------------
// IShockwaveFlash

STDMETHODIMP FlashControl::get_ReadyState(long* state) {
  // The getters test the out pointer before anything else and leave the object as it is when it is
  // null.
  if (!state) return E_POINTER;
  *state = player_->IsLoaded() ? kReadyStateComplete : kReadyStateLoading;
  return S_OK;
}

STDMETHODIMP FlashControl::get_TotalFrames(long* frames) {
  // Asking for the count before a movie is loaded is not an error and gives 0.
  if (!frames) return E_POINTER;
  *frames = player_->IsLoaded() ? player_->TotalFrames() : 0;
  return S_OK;
}

STDMETHODIMP FlashControl::get_Playing(VARIANT_BOOL* playing) {
  if (!playing) return E_POINTER;
  *playing = ToVariantBool(player_->IsLoaded() && player_->IsPlaying());
  return S_OK;
}

// Goes through Play and Stop, so it fires queued events like them. Before a movie is loaded it
// succeeds without effect, and the wish is not remembered.
STDMETHODIMP FlashControl::put_Playing(VARIANT_BOOL playing) { return playing ? Play() : Stop(); }

STDMETHODIMP FlashControl::get_Quality(int* quality) {
  if (!quality) return E_POINTER;
  *quality = QualityNumber(quality_);
  return S_OK;
}

STDMETHODIMP FlashControl::put_Quality(int quality) {
  // Translated before anything is stored, so a number with no matching quality leaves the old
  // setting in force.
  const auto value = QualityFromNumber(quality);
  if (!value) return E_INVALIDARG;
  quality_ = *value;
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::get_ScaleMode(int* mode) {
  if (!mode) return E_POINTER;
  *mode = scaleMode_;
  return S_OK;
}

STDMETHODIMP FlashControl::put_ScaleMode(int mode) {
  // Refusing other numbers keeps scaleMode_ valid for ScaleName, which get_Scale calls without a
  // check.
  if (mode < 0 || mode > 3) return E_INVALIDARG;
  scaleMode_ = mode;
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::get_AlignMode(int* mode) {
  if (!mode) return E_POINTER;
  *mode = alignMode_;
  return S_OK;
}

STDMETHODIMP FlashControl::put_AlignMode(int mode) {
  alignMode_ = mode;
  return S_OK;
}

STDMETHODIMP FlashControl::get_BackgroundColor(long* color) {
  if (!color) return E_POINTER;
  *color = player_->IsLoaded() ? static_cast<long>(player_->BackgroundColor()) : backgroundColor_;
  return S_OK;
}

STDMETHODIMP FlashControl::put_BackgroundColor(long color) {
  // Any negative number is stored as the one marker -1, and bits above the low 24 are cut off:
  // 0x1FF8000 becomes 0xFF8000.
  backgroundColor_ = color < 0 ? -1 : (color & 0xFFFFFF);
  if (backgroundColor_ >= 0) player_->SetBackgroundColor(static_cast<std::uint32_t>(backgroundColor_));
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::get_Loop(VARIANT_BOOL* loop) {
  if (!loop) return E_POINTER;
  *loop = ToVariantBool(loop_);
  return S_OK;
}

STDMETHODIMP FlashControl::put_Loop(VARIANT_BOOL loop) {
  loop_ = loop != VARIANT_FALSE;
  // Passed on at once, so the change reaches a movie that is already playing; the member keeps the
  // value for get_Loop.
  player_->SetLoop(loop_);
  return S_OK;
}

STDMETHODIMP FlashControl::get_Movie(BSTR* url) { return ReturnString(movieUrl_, url); }

STDMETHODIMP FlashControl::put_Movie(BSTR url) {
  const std::wstring text = BstrText(url);
  // An empty address forgets the stored one and leaves the player alone. For any other address
  // movieUrl_ is not set here but left to the load.
  if (text.empty()) {
    movieUrl_.clear();
    return S_OK;
  }
  return LoadMovieFromUrl(text);
}

STDMETHODIMP FlashControl::get_FrameNum(long* frame) { return CurrentFrame(frame); }
STDMETHODIMP FlashControl::put_FrameNum(long frame) { return GotoFrame(frame); }

STDMETHODIMP FlashControl::SetZoomRect(long left, long top, long right, long bottom) {
  // A rectangle without positive width and height removes the zoom, so a host can pass four zeros
  // to show the whole stage again.
  if (right > left && bottom > top) {
    player::Rect rect;
    rect.xMin = left;
    rect.xMax = right;
    rect.yMin = top;
    rect.yMax = bottom;
    zoomRect_ = rect;
  } else {
    zoomRect_.reset();
  }
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::Zoom(int factor) {
  magnification_ = ApplyZoomPercent(magnification_, factor);
  // Zero or less also drops the rectangle, beyond whatever it does to the magnification.
  if (factor <= 0) zoomRect_.reset();
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::Pan(long x, long y, int mode) {
  // Panning moves a zoom rectangle; without one the whole stage is shown.
  if (!zoomRect_) return S_OK;
  player::Rect& r = *zoomRect_;
  // Mode 1 moves by a percentage of the visible size, other modes by x times 20. With a width of
  // 2000, x = 25 moves by 500 in mode 1, and x = 10 moves by 200 otherwise. Multiplying before
  // dividing matters, as 25 / 100 alone would be 0.
  const long dx = mode == 1 ? (r.xMax - r.xMin) * x / 100 : x * 20;
  const long dy = mode == 1 ? (r.yMax - r.yMin) * y / 100 : y * 20;
  // Both edges move by the same amount, so the size and with it the scale stay as they were.
  // Nothing holds the rectangle within the stage.
  r.xMin += dx;
  r.xMax += dx;
  r.yMin += dy;
  r.yMax += dy;
  Invalidate();
  return S_OK;
}

// The common shape of the root timeline calls. Without a movie they succeed and do nothing, unlike
// the calls with a target, which fail. The repaint flag is raised before AfterPlayerCall because
// that acts on it, and events go out after the player has finished its step. Each path returns, so
// nothing may follow the macro in a method.
#define KESTRUN_TIMELINE_CALL(call) \
  do {                              \
    if (!player_->IsLoaded()) return S_OK; \
    call;                           \
    repaintWanted_ = true;          \
    AfterPlayerCall();              \
    return S_OK;                    \
  } while (0)

STDMETHODIMP FlashControl::Play() { KESTRUN_TIMELINE_CALL(player_->Play()); }
STDMETHODIMP FlashControl::Stop() { KESTRUN_TIMELINE_CALL(player_->Stop()); }
STDMETHODIMP FlashControl::Back() { KESTRUN_TIMELINE_CALL(player_->Back()); }
STDMETHODIMP FlashControl::Forward() { KESTRUN_TIMELINE_CALL(player_->Forward()); }
STDMETHODIMP FlashControl::Rewind() { KESTRUN_TIMELINE_CALL(player_->Rewind()); }
STDMETHODIMP FlashControl::StopPlay() { return Stop(); }
STDMETHODIMP FlashControl::GotoFrame(long frame) {
  // Frames count from 0, and a negative number is taken as the first one: -5 goes to frame 0.
  KESTRUN_TIMELINE_CALL(player_->GotoFrame(static_cast<int>(std::max(0L, frame))));
}

#undef KESTRUN_TIMELINE_CALL

STDMETHODIMP FlashControl::CurrentFrame(long* frame) {
  if (!frame) return E_POINTER;
  *frame = player_->IsLoaded() ? player_->CurrentFrame() : 0;
  return S_OK;
}

STDMETHODIMP FlashControl::IsPlaying(VARIANT_BOOL* playing) { return get_Playing(playing); }

// Knows no value in between: the answer is 0 until the player has its movie and 100 from then on.
STDMETHODIMP FlashControl::PercentLoaded(long* percent) {
  if (!percent) return E_POINTER;
  *percent = player_->IsLoaded() ? 100 : 0;
  return S_OK;
}

// Frames count from 0, so a movie of 10 frames answers yes for 0 to 9 and no for 10.
STDMETHODIMP FlashControl::FrameLoaded(long frame, VARIANT_BOOL* loaded) {
  if (!loaded) return E_POINTER;
  *loaded = ToVariantBool(player_->IsLoaded() && frame >= 0 && frame < player_->TotalFrames());
  return S_OK;
}

STDMETHODIMP FlashControl::FlashVersion(long* version) {
  if (!version) return E_POINTER;
  *version = ReadFlashVersion();
  return S_OK;
}

STDMETHODIMP FlashControl::get_WMode(BSTR* mode) { return ReturnString(Ascii(WindowModeName(windowMode_)), mode); }

STDMETHODIMP FlashControl::put_WMode(BSTR mode) {
  windowMode_ = ParseWindowMode(BstrUtf8(mode));
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::get_SAlign(BSTR* align) { return ReturnString(salign_, align); }
STDMETHODIMP FlashControl::put_SAlign(BSTR align) {
  salign_ = BstrText(align);
  return S_OK;
}

STDMETHODIMP FlashControl::get_Menu(VARIANT_BOOL* menu) {
  if (!menu) return E_POINTER;
  *menu = ToVariantBool(menu_);
  return S_OK;
}

STDMETHODIMP FlashControl::put_Menu(VARIANT_BOOL menu) {
  menu_ = menu != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP FlashControl::get_Base(BSTR* base) { return ReturnString(base_, base); }
STDMETHODIMP FlashControl::put_Base(BSTR base) {
  base_ = BstrText(base);
  return S_OK;
}

STDMETHODIMP FlashControl::get_Scale(BSTR* scale) { return ReturnString(Ascii(ScaleName(scaleMode_)), scale); }

STDMETHODIMP FlashControl::put_Scale(BSTR scale) {
  const auto mode = ParseScaleName(BstrUtf8(scale));
  if (!mode) return E_INVALIDARG;
  // Shares put_ScaleMode, so the name and the number set the same value with the same range check
  // and repaint.
  return put_ScaleMode(*mode);
}

STDMETHODIMP FlashControl::get_DeviceFont(VARIANT_BOOL* deviceFont) {
  if (!deviceFont) return E_POINTER;
  *deviceFont = ToVariantBool(deviceFont_);
  return S_OK;
}

STDMETHODIMP FlashControl::put_DeviceFont(VARIANT_BOOL deviceFont) {
  deviceFont_ = deviceFont != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP FlashControl::get_EmbedMovie(VARIANT_BOOL* embed) {
  if (!embed) return E_POINTER;
  *embed = ToVariantBool(embedMovie_);
  return S_OK;
}

STDMETHODIMP FlashControl::put_EmbedMovie(VARIANT_BOOL embed) {
  embedMovie_ = embed != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP FlashControl::get_BGColor(BSTR* color) { return ReturnString(bgColorText_, color); }

STDMETHODIMP FlashControl::put_BGColor(BSTR color) {
  // The text is kept before it is parsed, so get_BGColor gives back what the host wrote even if it
  // names no usable colour.
  bgColorText_ = BstrText(color);
  std::string text = BstrUtf8(color);
  // With or without the mark the text means the same: "#FF8000" and "FF8000" both give 0xFF8000.
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  // The whole text has to be hexadecimal and at most six digits long. "red" stops at its first
  // letter and "1234567" is too long; such text leaves the colour unchanged, and the host still
  // gets success.
  if (!text.empty() && end && *end == '\0' && text.size() <= 6) return put_BackgroundColor(static_cast<long>(value));
  return S_OK;
}

STDMETHODIMP FlashControl::get_Quality2(BSTR* quality) { return ReturnString(Ascii(QualityName(quality_)), quality); }

STDMETHODIMP FlashControl::put_Quality2(BSTR quality) {
  const auto value = ParseQualityName(BstrUtf8(quality));
  if (!value) return E_INVALIDARG;
  // The same member that put_Quality sets, so the number and the name read back in step.
  quality_ = *value;
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::LoadMovie(int layer, BSTR url) {
  // Only level 0 exists in this player: another level cannot be loaded.
  if (layer != 0) return E_NOTIMPL;
  return put_Movie(url);
}

namespace {
// The reason held by the status is dropped here; the host learns just that the call failed.
HRESULT FromStatus(const player::Status& status) { return status ? S_OK : E_FAIL; }
}  // namespace

// The frame is passed on without the lower limit that the root GotoFrame applies, so a bad number
// is the player's to judge. The status is taken before AfterPlayerCall, whose handlers may change
// the movie again without altering this call's answer.
STDMETHODIMP FlashControl::TGotoFrame(BSTR target, long frame) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->GotoFrame(BstrUtf8(target), static_cast<int>(frame)));
  repaintWanted_ = true;
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TGotoLabel(BSTR target, BSTR label) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->GotoLabel(BstrUtf8(target), BstrUtf8(label)));
  repaintWanted_ = true;
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TCurrentFrame(BSTR target, long* frame) {
  if (!frame) return E_POINTER;
  *frame = -1;
  if (!player_->IsLoaded()) return E_FAIL;
  const auto value = player_->CurrentFrame(BstrUtf8(target));
  if (!value) return E_FAIL;
  *frame = *value;
  return S_OK;
}

STDMETHODIMP FlashControl::TCurrentLabel(BSTR target, BSTR* label) {
  if (!label) return E_POINTER;
  *label = nullptr;
  if (!player_->IsLoaded()) return E_FAIL;
  const auto value = player_->CurrentLabel(BstrUtf8(target));
  // When the player has no label to give, the host gets an empty string and success, where
  // TCurrentFrame fails without a value.
  return ReturnString(FromUtf8(value.value_or(std::string())), label);
}

// Leaves repaintWanted_ as it stands, unlike the calls that move a clip to another frame, but
// still lets AfterPlayerCall send what the player has queued.
STDMETHODIMP FlashControl::TPlay(BSTR target) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->Play(BstrUtf8(target)));
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TStopPlay(BSTR target) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->Stop(BstrUtf8(target)));
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::SetVariable(BSTR name, BSTR value) {
  std::string path = BstrUtf8(name), text = BstrUtf8(value);
  // Refused before looking at the movie, so a nameless variable cannot get into the waiting list.
  if (path.empty()) return E_INVALIDARG;
  if (!player_->IsLoaded()) {
    // Kept for the next movie (a host sets its variables before loading).
    auto it = std::find_if(pendingVariables_.begin(), pendingVariables_.end(),
                           [&](const auto& entry) { return entry.first == path; });
    // A second value for the same name overwrites the first in place, so the latest one wins and
    // the order of first setting is kept. Names are compared exactly, with regard to case.
    if (it != pendingVariables_.end()) {
      it->second = std::move(text);
    } else {
      pendingVariables_.emplace_back(std::move(path), std::move(text));
    }
    return S_OK;
  }
  // A variable of a clip that does not exist is dropped, as a movie's own
  // assignment would be; the host is not told.
  player_->SetVariable(path, text);
  repaintWanted_ = true;
  AfterPlayerCall();
  return S_OK;
}

STDMETHODIMP FlashControl::GetVariable(BSTR name, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  const std::string path = BstrUtf8(name);
  if (!player_->IsLoaded()) {
    for (const auto& [key, text] : pendingVariables_) {
      if (key == path) return ReturnString(FromUtf8(text), value);
    }
    // A name that was not set reads as an empty string with success, just as it does below once a
    // movie is loaded.
    return ReturnString(L"", value);
  }
  const auto text = player_->GetVariable(path);
  return ReturnString(FromUtf8(text.value_or(std::string())), value);
}

STDMETHODIMP FlashControl::TSetProperty(BSTR target, int property, BSTR value) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->SetProperty(BstrUtf8(target), property, BstrUtf8(value)));
  repaintWanted_ = true;
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TGetProperty(BSTR target, int property, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!player_->IsLoaded()) return E_FAIL;
  const auto text = player_->GetProperty(BstrUtf8(target), property);
  // A property that cannot be read is an error here, whereas GetVariable answers an unknown name
  // with an empty string.
  if (!text) return E_FAIL;
  return ReturnString(FromUtf8(*text), value);
}

STDMETHODIMP FlashControl::TCallFrame(BSTR target, int frame) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->CallFrame(BstrUtf8(target), frame));
  repaintWanted_ = true;
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TCallLabel(BSTR target, BSTR label) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->CallLabel(BstrUtf8(target), BstrUtf8(label)));
  repaintWanted_ = true;
  AfterPlayerCall();
  return hr;
}

// Turns the number into text and uses the text version, so both take the same path through the
// player. Fifteen digits keep a decimal as it was written: 0.1 stays "0.1", where seventeen digits
// would give 0.10000000000000001. The longest result is well under the 64 characters.
STDMETHODIMP FlashControl::TSetPropertyNum(BSTR target, int property, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  const std::wstring wide = Ascii(text);
  // The callee takes a BSTR, which carries its length in front of the text, so a plain wide
  // pointer would not do. This object owns it and must live until the call returns.
  const com::Bstr valueText(wide);
  return TSetProperty(target, property, valueText.Get());
}

STDMETHODIMP FlashControl::TGetPropertyNum(BSTR target, int property, double* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!player_->IsLoaded()) return E_FAIL;
  const auto text = player_->GetProperty(BstrUtf8(target), property);
  if (!text) return E_FAIL;
  *value = std::strtod(text->c_str(), nullptr);
  return S_OK;
}

STDMETHODIMP FlashControl::TGetPropertyAsNumber(BSTR target, int property, double* value) {
  return TGetPropertyNum(target, property, value);
}

STDMETHODIMP FlashControl::get_SWRemote(BSTR* remote) { return ReturnString(swRemote_, remote); }
// Like the two properties after it, this one just stores the host's text for reading back; the
// setter neither checks it nor calls the player.
STDMETHODIMP FlashControl::put_SWRemote(BSTR remote) {
  swRemote_ = BstrText(remote);
  return S_OK;
}
STDMETHODIMP FlashControl::get_FlashVars(BSTR* vars) { return ReturnString(flashVars_, vars); }
STDMETHODIMP FlashControl::put_FlashVars(BSTR vars) {
  flashVars_ = BstrText(vars);
  return S_OK;
}
STDMETHODIMP FlashControl::get_AllowScriptAccess(BSTR* access) { return ReturnString(allowScriptAccess_, access); }
STDMETHODIMP FlashControl::put_AllowScriptAccess(BSTR access) {
  allowScriptAccess_ = BstrText(access);
  return S_OK;
}

}  // namespace kestrun::control
