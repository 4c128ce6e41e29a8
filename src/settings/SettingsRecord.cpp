#include "src/settings/SettingsRecord.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "src/Libshare/Streams.h"

namespace kestrun::settings {
namespace {

template <class T>
struct ArrayTraits {
  using Element = T;
  static constexpr std::size_t kCount = 1;
};
template <class T, std::size_t N>
struct ArrayTraits<std::array<T, N>> {
  using Element = T;
  static constexpr std::size_t kCount = N;
};

template <class T>
void* AddressOf(T& member) {
  if constexpr (ArrayTraits<T>::kCount > 1 || !std::is_same_v<typename ArrayTraits<T>::Element, T>)
    return member.data();
  else
    return &member;
}

// The C++ type that holds one element of each kind, and its stored width.
template <FieldKind K>
struct KindTraits;
template <> struct KindTraits<FieldKind::FlagByte> { using Type = std::uint8_t; static constexpr std::uint32_t kWidth = 1; };
template <> struct KindTraits<FieldKind::Byte> { using Type = std::uint8_t; static constexpr std::uint32_t kWidth = 1; };
template <> struct KindTraits<FieldKind::Flag> { using Type = std::int32_t; static constexpr std::uint32_t kWidth = 4; };
template <> struct KindTraits<FieldKind::Int32> { using Type = std::int32_t; static constexpr std::uint32_t kWidth = 4; };
template <> struct KindTraits<FieldKind::Colour> { using Type = std::uint32_t; static constexpr std::uint32_t kWidth = 4; };
template <> struct KindTraits<FieldKind::UInt32> { using Type = std::uint32_t; static constexpr std::uint32_t kWidth = 4; };
template <> struct KindTraits<FieldKind::Text> { using Type = std::string; static constexpr std::uint32_t kWidth = 0; };
template <> struct KindTraits<FieldKind::RawText> { using Type = std::string; static constexpr std::uint32_t kWidth = 0; };

template <auto Member>
struct MemberTraits;
template <class M, M ProjectorSettings::*Member>
struct MemberTraits<Member> {
  using Type = M;
};

class TableBuilder {
 public:
  // Every entry is checked at compile time: element type matches the kind,
  // and the width is a whole number of elements of the kind's width.
  template <auto Member, FieldKind K, std::uint32_t Offset, std::uint32_t Width>
  void Add(const char* name) {
    using M = typename MemberTraits<Member>::Type;
    using Element = typename ArrayTraits<M>::Element;
    constexpr std::uint32_t count = ArrayTraits<M>::kCount;
    static_assert(std::is_same_v<Element, typename KindTraits<K>::Type>, "member type does not match the kind");
    static_assert(Width % count == 0, "width is not a whole number of elements");
    static_assert(KindTraits<K>::kWidth == 0 || Width / count == KindTraits<K>::kWidth, "element width");
    static_assert(Offset + Width <= kSettingsRecordSize, "field outside the record");
    fields.push_back({name, Offset, Width, K, count, [](ProjectorSettings& s) { return AddressOf(s.*Member); }});
  }
  std::vector<SettingsField> fields;
};

#define KESTRUN_FIELD(name, offset, width, kind) \
  table.Add<&ProjectorSettings::name, FieldKind::kind, offset, width>(#name)

std::vector<SettingsField> BuildTable() {
  TableBuilder table;
  // Window and movie
  KESTRUN_FIELD(UseCustomSize, 0, 1, FlagByte);
  KESTRUN_FIELD(UseLayeredWindow, 1, 1, FlagByte);
  KESTRUN_FIELD(PlayAtStart, 2, 1, FlagByte);
  KESTRUN_FIELD(LoopMovie, 3, 1, FlagByte);
  KESTRUN_FIELD(CustomWidth, 4, 4, Int32);
  KESTRUN_FIELD(CustomHeight, 8, 4, Int32);
  KESTRUN_FIELD(DragByMovie, 12, 1, FlagByte);
  KESTRUN_FIELD(StartOnTop, 13, 1, FlagByte);
  KESTRUN_FIELD(PermanentFullScreen, 14, 1, FlagByte);
  KESTRUN_FIELD(OpaqueWindow, 15, 1, FlagByte);
  KESTRUN_FIELD(MovementKind, 16, 4, Int32);
  KESTRUN_FIELD(WindowCaption, 20, 1024, Text);
  // Setup dialog texts and menu lines
  KESTRUN_FIELD(SetupTitle, 1044, 256, Text);
  KESTRUN_FIELD(SetupMainText, 1300, 1024, Text);
  KESTRUN_FIELD(SetupCaptions, 2324, 9 * 128, Text);
  KESTRUN_FIELD(MenuLines, 3476, 1024, Text);
  // Movie presentation and Flash installation
  KESTRUN_FIELD(ColourOverride, 4500, 4, Colour);
  KESTRUN_FIELD(QualityByMode, 4504, 8, Int32);
  KESTRUN_FIELD(OfferPayloadInstaller, 4512, 1, FlagByte);
  KESTRUN_FIELD(OfferDownloadPage, 4513, 1, FlagByte);
  KESTRUN_FIELD(DragAnyCursor, 4514, 1, FlagByte);
  KESTRUN_FIELD(MovementParamA, 4516, 4, Int32);
  KESTRUN_FIELD(MovementParamB, 4520, 4, Int32);
  KESTRUN_FIELD(MovementParamC, 4524, 4, Int32);
  // Locks and behaviour switches, in stored order
  KESTRUN_FIELD(LockDesktopIcon, 4528, 4, Int32);
  KESTRUN_FIELD(LockSystemTray, 4532, 4, Int32);
  KESTRUN_FIELD(StartInTray, 4536, 4, Flag);
  KESTRUN_FIELD(LockSound, 4540, 4, Int32);
  KESTRUN_FIELD(LockMidi, 4544, 4, Int32);
  KESTRUN_FIELD(LoopAudio, 4548, 4, Flag);
  KESTRUN_FIELD(AudioRepeatCount, 4552, 4, Int32);
  KESTRUN_FIELD(LockMouseInteraction, 4556, 4, Int32);
  KESTRUN_FIELD(AllowWindowsStartup, 4560, 4, Int32);
  KESTRUN_FIELD(LockKeyboardInteraction, 4564, 4, Int32);
  KESTRUN_FIELD(LockDisplayRight, 4568, 4, Int32);
  KESTRUN_FIELD(BlockTaskSwitch, 4572, 4, Flag);
  KESTRUN_FIELD(BlockAltF4, 4576, 4, Flag);
  KESTRUN_FIELD(KeepZOrder, 4580, 4, Flag);
  KESTRUN_FIELD(LockDownOptionA, 4584, 4, Flag);
  KESTRUN_FIELD(LockDownOptionB, 4588, 4, Flag);
  KESTRUN_FIELD(MenuShowClose, 4592, 4, Flag);
  KESTRUN_FIELD(MenuShowMinimize, 4596, 4, Flag);
  KESTRUN_FIELD(MenuShowMaximize, 4600, 4, Flag);
  KESTRUN_FIELD(ExtractionMode, 4604, 4, Int32);
  KESTRUN_FIELD(MenuShowSetup, 4608, 4, Flag);
  KESTRUN_FIELD(BlockScreenSaver, 4612, 4, Flag);
  KESTRUN_FIELD(CloseOnEscape, 4616, 4, Flag);
  KESTRUN_FIELD(SingleInstance, 4620, 4, Flag);
  KESTRUN_FIELD(IdentificationText, 4624, 1024, Text);
  // Window shell
  KESTRUN_FIELD(HideMouseCursor, 5648, 4, Flag);
  KESTRUN_FIELD(HideTaskbarButton, 5652, 4, Flag);
  KESTRUN_FIELD(StartMaximized, 5656, 1, FlagByte);
  KESTRUN_FIELD(KeepAspectRatio, 5660, 4, Flag);
  KESTRUN_FIELD(SizableFrame, 5664, 4, Flag);
  KESTRUN_FIELD(LockAlwaysOnTop, 5668, 4, Int32);
  KESTRUN_FIELD(SizeInPercent, 5672, 4, Flag);
  KESTRUN_FIELD(NoSystemFrame, 5676, 4, Flag);
  KESTRUN_FIELD(UseFrameScheme, 5680, 4, Flag);
  KESTRUN_FIELD(ShowMinButton, 5684, 1, FlagByte);
  KESTRUN_FIELD(ShowMaxButton, 5685, 1, FlagByte);
  KESTRUN_FIELD(ShowCloseButton, 5686, 1, FlagByte);
  KESTRUN_FIELD(ShowCaptionLabel, 5687, 1, FlagByte);
  KESTRUN_FIELD(MaxButtonAnchors, 5688, 1, Byte);
  KESTRUN_FIELD(MinButtonAnchors, 5692, 1, Byte);
  KESTRUN_FIELD(CloseButtonAnchors, 5696, 1, Byte);
  KESTRUN_FIELD(MaxButtonPos, 5700, 8, Int32);
  KESTRUN_FIELD(MinButtonPos, 5708, 8, Int32);
  KESTRUN_FIELD(CloseButtonPos, 5716, 8, Int32);
  KESTRUN_FIELD(IconSize, 5724, 4, Int32);
  KESTRUN_FIELD(IconPos, 5728, 8, Int32);
  KESTRUN_FIELD(SizingWidth, 5736, 4, Int32);
  KESTRUN_FIELD(DesignWidth, 5740, 4, Int32);
  KESTRUN_FIELD(DesignHeight, 5744, 4, Int32);
  KESTRUN_FIELD(CaptionLabelPos, 5748, 8, Int32);
  KESTRUN_FIELD(CaptionLabelAnchors, 5756, 1, Byte);
  KESTRUN_FIELD(CaptionFontColour, 5760, 4, Colour);
  KESTRUN_FIELD(CaptionFontHeight, 5764, 4, Int32);
  KESTRUN_FIELD(CaptionFontName, 5768, 1024, Text);
  KESTRUN_FIELD(CaptionFontStyle, 6800, 1, Byte);
  KESTRUN_FIELD(CaptionFontCharset, 6804, 1, Byte);
  KESTRUN_FIELD(NoTitleBar, 6808, 4, Flag);
  KESTRUN_FIELD(OffsetLeft, 6812, 4, Int32);
  KESTRUN_FIELD(OffsetTop, 6816, 4, Int32);
  KESTRUN_FIELD(UseAllMonitors, 6820, 4, Flag);
  KESTRUN_FIELD(DisplayModeChangePending, 6824, 4, Flag);
  KESTRUN_FIELD(MonitorNumber, 6828, 4, Int32);
  KESTRUN_FIELD(VerticalPlacement, 6832, 4, Int32);
  KESTRUN_FIELD(HorizontalPlacement, 6836, 4, Int32);
  // Access lock (PasswordRequired and the texts after it sit behind the start-up block)
  KESTRUN_FIELD(PasswordHash, 6840, 4, UInt32);
  KESTRUN_FIELD(DialogTitle, 6844, 1024, Text);
  // Start-up presentation
  KESTRUN_FIELD(ShowProgress, 10440, 4, Flag);
  KESTRUN_FIELD(ProgressText, 10444, 1024, Text);
  KESTRUN_FIELD(PasswordRequired, 11468, 4, Flag);
  KESTRUN_FIELD(PasswordPrompt, 11472, 1024, Text);
  KESTRUN_FIELD(PasswordErrorText, 12496, 1024, Text);
  KESTRUN_FIELD(SplashSeconds, 13520, 4, Int32);
  KESTRUN_FIELD(SplashCommand, 13524, 1024, Text);
  KESTRUN_FIELD(StartupLines, 14548, 2048, Text);
  KESTRUN_FIELD(PluginTable, 16596, 16384, RawText);
  // Menus and keys
  KESTRUN_FIELD(RemovedMenuIdCount, 32980, 4, Int32);
  KESTRUN_FIELD(RemovedMenuIds, 32984, 200, Int32);
  KESTRUN_FIELD(AllowedShortcutCount, 33184, 4, Int32);
  KESTRUN_FIELD(AllowedShortcutIds, 33188, 200, Int32);
  KESTRUN_FIELD(FullScreenDisplayMode, 33388, 4, Int32);
  KESTRUN_FIELD(MenuCaptionClose, 33392, 128, Text);
  KESTRUN_FIELD(MenuCaptionSetup, 33520, 128, Text);
  KESTRUN_FIELD(MenuCaptionMinimize, 33648, 128, Text);
  KESTRUN_FIELD(MenuCaptionRestore, 33776, 128, Text);
  KESTRUN_FIELD(MenuCaptionMaximize, 33904, 128, Text);
  KESTRUN_FIELD(TrayMenuOnLeftClick, 34032, 1, FlagByte);
  KESTRUN_FIELD(MenuCaptionAlwaysOnTop, 34033, 128, Text);
  KESTRUN_FIELD(MenuCaptionSound, 34161, 128, Text);
  KESTRUN_FIELD(MenuCaptionMidi, 34289, 128, Text);
  KESTRUN_FIELD(MenuShowAlwaysOnTop, 34420, 4, Flag);
  KESTRUN_FIELD(MenuShowSound, 34424, 4, Flag);
  KESTRUN_FIELD(MenuShowMidi, 34428, 4, Flag);
  KESTRUN_FIELD(MenuCaptionWindowsStartup, 34432, 128, Text);
  KESTRUN_FIELD(MenuShowWindowsStartup, 34560, 4, Flag);
  // User-setting defaults and window behaviour
  KESTRUN_FIELD(UserSettingDefaults, 34564, 9, FlagByte);
  KESTRUN_FIELD(ApplyDefaultsOnce, 34573, 1, FlagByte);
  KESTRUN_FIELD(RememberPosition, 34574, 1, FlagByte);
  KESTRUN_FIELD(JoystickMode, 34576, 4, Int32);
  KESTRUN_FIELD(DockAllowedTop, 34580, 4, Flag);
  KESTRUN_FIELD(DockAllowedLeft, 34584, 4, Flag);
  KESTRUN_FIELD(DockAllowedBottom, 34588, 4, Flag);
  KESTRUN_FIELD(DockAllowedRight, 34592, 4, Flag);
  KESTRUN_FIELD(DockThickness, 34596, 4, Int32);
  KESTRUN_FIELD(KeepOffTaskbar, 34600, 1, FlagByte);
  KESTRUN_FIELD(DragWhenMaximized, 34601, 1, FlagByte);
  KESTRUN_FIELD(CreditsSeconds, 34604, 4, Int32);
  KESTRUN_FIELD(CreditsCommand, 34608, 1024, Text);

  // Setup dialog appearance: ten font records of 1044 bytes.
  constexpr std::uint32_t kFontBase = 35632, kFontRecord = 1044;
  for (std::size_t i = 0; i < kSetupFontCount; ++i) {
    const std::uint32_t base = kFontBase + static_cast<std::uint32_t>(i) * kFontRecord;
    const std::string prefix = "SetupFonts." + std::to_string(i) + ".";
    auto add = [&](const char* part, std::uint32_t offset, std::uint32_t width, FieldKind kind, auto locate) {
      table.fields.push_back({prefix + part, base + offset, width, kind, 1, locate});
    };
    add("Colour", 0, 4, FieldKind::Colour, [i](ProjectorSettings& s) -> void* { return &s.SetupFonts[i].Colour; });
    add("Height", 4, 4, FieldKind::Int32, [i](ProjectorSettings& s) -> void* { return &s.SetupFonts[i].Height; });
    add("Name", 8, 1024, FieldKind::Text, [i](ProjectorSettings& s) -> void* { return &s.SetupFonts[i].Name; });
    add("Pitch", 1032, 4, FieldKind::Int32, [i](ProjectorSettings& s) -> void* { return &s.SetupFonts[i].Pitch; });
    add("Size", 1036, 4, FieldKind::Int32, [i](ProjectorSettings& s) -> void* { return &s.SetupFonts[i].Size; });
    add("Style", 1040, 4, FieldKind::Int32, [i](ProjectorSettings& s) -> void* { return &s.SetupFonts[i].Style; });
  }
  KESTRUN_FIELD(SetupSeparatorColour, 46072, 4, Colour);
  KESTRUN_FIELD(SetupBackgroundColour, 46076, 4, Colour);
  KESTRUN_FIELD(SetupWidth, 46080, 4, Int32);
  KESTRUN_FIELD(SetupHeight, 46084, 4, Int32);
  KESTRUN_FIELD(InstallPrompt, 46088, 2048, Text);
  KESTRUN_FIELD(DownloadPrompt, 48136, 2048, Text);
  // Last block
  KESTRUN_FIELD(JoystickKeysA, 50184, 8, Byte);
  KESTRUN_FIELD(JoystickKeysB, 50202, 8, Byte);
  KESTRUN_FIELD(JoystickOptions, 50210, 2, FlagByte);
  KESTRUN_FIELD(CloseOnDeactivate, 50212, 1, FlagByte);
  KESTRUN_FIELD(ButtonTransparent, 50213, 3, FlagByte);
  KESTRUN_FIELD(ButtonTransparentColour, 50216, 12, Colour);
  KESTRUN_FIELD(BlockTabKey, 50228, 4, Flag);
  KESTRUN_FIELD(PlaceOnFirstMonitor, 50232, 4, Flag);
  KESTRUN_FIELD(JoystickKeysC, 50236, 28, Byte);

  std::sort(table.fields.begin(), table.fields.end(),
            [](const SettingsField& a, const SettingsField& b) { return a.offset < b.offset; });
  return std::move(table.fields);
}

#undef KESTRUN_FIELD

std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

void* Element(ProjectorSettings& settings, const SettingsField& field, std::size_t index) {
  if (index >= field.count) throw std::out_of_range(field.name + ": index " + std::to_string(index) + " out of range");
  void* first = field.locate(settings);
  switch (field.kind) {
    case FieldKind::FlagByte:
    case FieldKind::Byte: return static_cast<std::uint8_t*>(first) + index;
    case FieldKind::Flag:
    case FieldKind::Int32: return static_cast<std::int32_t*>(first) + index;
    case FieldKind::Colour:
    case FieldKind::UInt32: return static_cast<std::uint32_t*>(first) + index;
    case FieldKind::Text:
    case FieldKind::RawText: return static_cast<std::string*>(first) + index;
  }
  return nullptr;
}
const void* Element(const ProjectorSettings& settings, const SettingsField& field, std::size_t index) {
  return Element(const_cast<ProjectorSettings&>(settings), field, index);
}

}  // namespace

const std::vector<SettingsField>& SettingsFields() {
  static const std::vector<SettingsField> table = BuildTable();
  return table;
}

const SettingsField* FindSettingsField(std::string_view name) {
  for (const SettingsField& field : SettingsFields())
    if (field.name == name) return &field;
  return nullptr;
}

ProjectorSettings ReadProjectorSettings(std::span<const std::uint8_t> bytes) {
  SettingsRecordBytes record{};
  if (!bytes.empty()) std::memcpy(record.data(), bytes.data(), std::min(bytes.size(), record.size()));
  ProjectorSettings settings;
  for (const SettingsField& field : SettingsFields()) {
    const std::uint32_t width = field.ElementWidth();
    for (std::size_t i = 0; i < field.count; ++i) {
      const std::uint8_t* p = record.data() + field.offset + i * width;
      void* target = Element(settings, field, i);
      switch (field.kind) {
        case FieldKind::FlagByte:
        case FieldKind::Byte: *static_cast<std::uint8_t*>(target) = *p; break;
        case FieldKind::Flag:
        case FieldKind::Int32: *static_cast<std::int32_t*>(target) = static_cast<std::int32_t>(Get32(p)); break;
        case FieldKind::Colour:
        case FieldKind::UInt32: *static_cast<std::uint32_t*>(target) = Get32(p); break;
        case FieldKind::Text: {
          const void* zero = std::memchr(p, 0, width);
          const std::size_t length = zero ? static_cast<const std::uint8_t*>(zero) - p : width;
          static_cast<std::string*>(target)->assign(reinterpret_cast<const char*>(p), length);
          break;
        }
        case FieldKind::RawText:
          static_cast<std::string*>(target)->assign(reinterpret_cast<const char*>(p), width);
          break;
      }
    }
  }
  return settings;
}

SettingsRecordBytes WriteProjectorSettings(const ProjectorSettings& settings) {
  SettingsRecordBytes record{};
  for (const SettingsField& field : SettingsFields()) {
    const std::uint32_t width = field.ElementWidth();
    for (std::size_t i = 0; i < field.count; ++i) {
      std::uint8_t* p = record.data() + field.offset + i * width;
      const void* source = Element(settings, field, i);
      switch (field.kind) {
        case FieldKind::FlagByte:
        case FieldKind::Byte: *p = *static_cast<const std::uint8_t*>(source); break;
        case FieldKind::Flag:
        case FieldKind::Int32: Put32(p, static_cast<std::uint32_t>(*static_cast<const std::int32_t*>(source))); break;
        case FieldKind::Colour:
        case FieldKind::UInt32: Put32(p, *static_cast<const std::uint32_t*>(source)); break;
        case FieldKind::Text:
        case FieldKind::RawText: {
          const std::string& text = *static_cast<const std::string*>(source);
          if (text.size() > width)
            throw std::length_error(field.name + ": text of " + std::to_string(text.size()) +
                                    " bytes does not fit its " + std::to_string(width) + "-byte slot");
          std::memcpy(p, text.data(), text.size());
          break;
        }
      }
    }
  }
  return record;
}

void PadSettingsStream(TMemoryStream& stream) {
  static constexpr std::uint8_t kZeros[8] = {};
  const std::uint64_t position = stream.Position();
  stream.SetPosition(stream.Size());
  while (stream.Size() < kSettingsRecordSize) stream.Write(kZeros, sizeof kZeros);
  stream.SetPosition(position);
}

std::int64_t FieldMinimum(FieldKind kind) {
  switch (kind) {
    case FieldKind::Flag:
    case FieldKind::Int32: return INT32_MIN;
    default: return 0;
  }
}

std::int64_t FieldMaximum(FieldKind kind) {
  switch (kind) {
    case FieldKind::FlagByte: return 1;
    case FieldKind::Byte: return 255;
    case FieldKind::Flag:
    case FieldKind::Int32: return INT32_MAX;
    case FieldKind::Colour:
    case FieldKind::UInt32: return UINT32_MAX;
    default: return 0;
  }
}

std::int64_t GetFieldInteger(const ProjectorSettings& settings, const SettingsField& field, std::size_t index) {
  const void* p = Element(settings, field, index);
  switch (field.kind) {
    case FieldKind::FlagByte:
    case FieldKind::Byte: return *static_cast<const std::uint8_t*>(p);
    case FieldKind::Flag:
    case FieldKind::Int32: return *static_cast<const std::int32_t*>(p);
    case FieldKind::Colour:
    case FieldKind::UInt32: return *static_cast<const std::uint32_t*>(p);
    default: throw std::invalid_argument(field.name + " is a text, not a number");
  }
}

void SetFieldInteger(ProjectorSettings& settings, const SettingsField& field, std::size_t index, std::int64_t value) {
  if (field.IsText()) throw std::invalid_argument(field.name + " is a text, not a number");
  if (value < FieldMinimum(field.kind) || value > FieldMaximum(field.kind))
    throw std::out_of_range(field.name + ": " + std::to_string(value) + " is outside " +
                            std::to_string(FieldMinimum(field.kind)) + ".." + std::to_string(FieldMaximum(field.kind)));
  void* p = Element(settings, field, index);
  switch (field.kind) {
    case FieldKind::FlagByte:
    case FieldKind::Byte: *static_cast<std::uint8_t*>(p) = static_cast<std::uint8_t>(value); break;
    case FieldKind::Flag:
    case FieldKind::Int32: *static_cast<std::int32_t*>(p) = static_cast<std::int32_t>(value); break;
    default: *static_cast<std::uint32_t*>(p) = static_cast<std::uint32_t>(value); break;
  }
}

const std::string& GetFieldText(const ProjectorSettings& settings, const SettingsField& field, std::size_t index) {
  if (!field.IsText()) throw std::invalid_argument(field.name + " is a number, not a text");
  return *static_cast<const std::string*>(Element(settings, field, index));
}

void SetFieldText(ProjectorSettings& settings, const SettingsField& field, std::size_t index, std::string text) {
  if (!field.IsText()) throw std::invalid_argument(field.name + " is a number, not a text");
  if (text.size() > field.ElementWidth())
    throw std::length_error(field.name + ": text of " + std::to_string(text.size()) + " bytes is longer than its " +
                            std::to_string(field.ElementWidth()) + "-byte slot");
  *static_cast<std::string*>(Element(settings, field, index)) = std::move(text);
}

bool FieldIsZero(const ProjectorSettings& settings, const SettingsField& field) {
  for (std::size_t i = 0; i < field.count; ++i) {
    if (field.IsText()) {
      const std::string& text = GetFieldText(settings, field, i);
      if (std::any_of(text.begin(), text.end(), [](char c) { return c != 0; })) return false;
    } else if (GetFieldInteger(settings, field, i) != 0) {
      return false;
    }
  }
  return true;
}

std::optional<std::int32_t> LockedUserSetting(const ProjectorSettings& s, UserSetting setting) {
  auto forced = [](std::int32_t lock) -> std::optional<std::int32_t> {
    if (LockForces(lock)) return lock;
    return std::nullopt;
  };
  auto forcedInverted = [](std::int32_t lock) -> std::optional<std::int32_t> {
    if (LockForces(lock)) return 1 - lock;
    return std::nullopt;
  };
  switch (setting) {
    case UserSetting::MouseInteraction: return forced(s.LockMouseInteraction);
    case UserSetting::KeyboardInteraction: return forced(s.LockKeyboardInteraction);
    case UserSetting::DisplayRight: return forced(s.LockDisplayRight);
    case UserSetting::Mute: return forcedInverted(s.LockSound);
    case UserSetting::AudioMute: return forcedInverted(s.LockMidi);
    case UserSetting::DesktopIcon: return forced(s.LockDesktopIcon);
    case UserSetting::SystemTrayIcon: return forced(s.LockSystemTray);
    case UserSetting::AlwaysOnTop: return forced(s.LockAlwaysOnTop);
    case UserSetting::WindowsStartup:
      if (s.AllowWindowsStartup == 0) return 0;
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<PluginEntry> ParsePluginTable(std::string_view slot) {
  slot = slot.substr(0, kPluginTableSize);
  // A plain scan: the slot is mostly zeros, and find_first_of would call
  // the runtime's memchr once per byte.
  auto nextDelimiter = [&slot](std::size_t from) {
    for (std::size_t i = from; i < slot.size(); ++i)
      if (slot[i] == '\x0B' || slot[i] == '\x0A') return i;
    return std::string_view::npos;
  };
  std::vector<PluginEntry> entries;
  PluginEntry current;
  std::string piece;
  std::size_t at = 0;
  while (at < slot.size()) {
    const std::size_t next = nextDelimiter(at);
    if (next == std::string_view::npos) break;  // a trailing piece is no entry
    piece.append(slot.substr(at, next - at));
    at = next + 1;
    if (slot[next] == '\x0B') {
      current.key = std::move(piece);
      piece.clear();
      continue;
    }
    const std::size_t space = piece.find(' ');
    if (space == std::string::npos) {
      // Without a space the whole text is the argument and the file name is empty.
      current.arguments = std::move(piece);
    } else {
      current.fileName = piece.substr(0, space);
      current.arguments = piece.substr(space + 1);
    }
    for (char& ch : current.fileName)
      if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    if (entries.size() < kMaxPluginEntries) entries.push_back(std::move(current));
    current = PluginEntry{};
    piece.clear();
  }
  return entries;
}

}  // namespace kestrun::settings
