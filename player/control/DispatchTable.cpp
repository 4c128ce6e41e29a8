#include "player/control/DispatchTable.h"

#include <array>
#include <cctype>

#include "player/contract/ControlContract.h"

namespace kestrun::control {
namespace {

using enum ValueType;
constexpr MemberKind kMethod = MemberKind::Method;
constexpr MemberKind kGet = MemberKind::ReadOnlyProperty;
constexpr MemberKind kProp = MemberKind::Property;

// Property rows leave the argument list empty.
constexpr DispatchMember kMembers[] = {
    {"ReadyState", dispid::ReadyState, kGet, Int, {}, 0, {}},
    {"TotalFrames", dispid::TotalFrames, kGet, Int, {}, 0, {}},
    {"Playing", dispid::Playing, kProp, Bool, {}, 0, {}},
    {"Quality", dispid::Quality, kProp, Int, {}, 0, {}},
    {"ScaleMode", dispid::ScaleMode, kProp, Int, {}, 0, {}},
    {"AlignMode", dispid::AlignMode, kProp, Int, {}, 0, {}},
    {"BackgroundColor", dispid::BackgroundColor, kProp, Int, {}, 0, {}},
    {"Loop", dispid::Loop, kProp, Bool, {}, 0, {}},
    {"Movie", dispid::Movie, kProp, String, {}, 0, {}},
    {"FrameNum", dispid::FrameNum, kProp, Int, {}, 0, {}},
    {"SetZoomRect", dispid::SetZoomRect, kMethod, None, {Int, Int, Int, Int}, 4, {"left", "top", "right", "bottom"}},
    {"Zoom", dispid::Zoom, kMethod, None, {Int}, 1, {"factor"}},
    {"Pan", dispid::Pan, kMethod, None, {Int, Int, Int}, 3, {"x", "y", "mode"}},
    {"Play", dispid::Play, kMethod, None, {}, 0, {}},
    {"Stop", dispid::Stop, kMethod, None, {}, 0, {}},
    {"Back", dispid::Back, kMethod, None, {}, 0, {}},
    {"Forward", dispid::Forward, kMethod, None, {}, 0, {}},
    {"Rewind", dispid::Rewind, kMethod, None, {}, 0, {}},
    {"StopPlay", dispid::StopPlay, kMethod, None, {}, 0, {}},
    {"GotoFrame", dispid::GotoFrame, kMethod, None, {Int}, 1, {"FrameNum"}},
    {"CurrentFrame", dispid::CurrentFrame, kMethod, Int, {}, 0, {}},
    {"IsPlaying", dispid::IsPlaying, kMethod, Bool, {}, 0, {}},
    {"PercentLoaded", dispid::PercentLoaded, kMethod, Int, {}, 0, {}},
    {"FrameLoaded", dispid::FrameLoaded, kMethod, Bool, {Int}, 1, {"FrameNum"}},
    {"FlashVersion", dispid::FlashVersion, kMethod, Int, {}, 0, {}},
    {"WMode", dispid::WMode, kProp, String, {}, 0, {}},
    {"SAlign", dispid::SAlign, kProp, String, {}, 0, {}},
    {"Menu", dispid::Menu, kProp, Bool, {}, 0, {}},
    {"Base", dispid::Base, kProp, String, {}, 0, {}},
    {"Scale", dispid::Scale, kProp, String, {}, 0, {}},
    {"DeviceFont", dispid::DeviceFont, kProp, Bool, {}, 0, {}},
    {"EmbedMovie", dispid::EmbedMovie, kProp, Bool, {}, 0, {}},
    {"BGColor", dispid::BGColor, kProp, String, {}, 0, {}},
    {"Quality2", dispid::Quality2, kProp, String, {}, 0, {}},
    {"LoadMovie", dispid::LoadMovie, kMethod, None, {Int, String}, 2, {"layer", "url"}},
    {"TGotoFrame", dispid::TGotoFrame, kMethod, None, {String, Int}, 2, {"target", "FrameNum"}},
    {"TGotoLabel", dispid::TGotoLabel, kMethod, None, {String, String}, 2, {"target", "label"}},
    {"TCurrentFrame", dispid::TCurrentFrame, kMethod, Int, {String}, 1, {"target"}},
    {"TCurrentLabel", dispid::TCurrentLabel, kMethod, String, {String}, 1, {"target"}},
    {"TPlay", dispid::TPlay, kMethod, None, {String}, 1, {"target"}},
    {"TStopPlay", dispid::TStopPlay, kMethod, None, {String}, 1, {"target"}},
    {"SetVariable", dispid::SetVariable, kMethod, None, {String, String}, 2, {"name", "value"}},
    {"GetVariable", dispid::GetVariable, kMethod, String, {String}, 1, {"name"}},
    {"TSetProperty", dispid::TSetProperty, kMethod, None, {String, Int, String}, 3, {"target", "property", "value"}},
    {"TGetProperty", dispid::TGetProperty, kMethod, String, {String, Int}, 2, {"target", "property"}},
    {"TCallFrame", dispid::TCallFrame, kMethod, None, {String, Int}, 2, {"target", "FrameNum"}},
    {"TCallLabel", dispid::TCallLabel, kMethod, None, {String, String}, 2, {"target", "label"}},
    {"TSetPropertyNum", dispid::TSetPropertyNum, kMethod, None, {String, Int, Double}, 3, {"target", "property", "value"}},
    {"TGetPropertyNum", dispid::TGetPropertyNum, kMethod, Double, {String, Int}, 2, {"target", "property"}},
    {"TGetPropertyAsNumber", dispid::TGetPropertyAsNumber, kMethod, Double, {String, Int}, 2, {"target", "property"}},
    {"SWRemote", dispid::SWRemote, kProp, String, {}, 0, {}},
    {"FlashVars", dispid::FlashVars, kProp, String, {}, 0, {}},
    {"AllowScriptAccess", dispid::AllowScriptAccess, kProp, String, {}, 0, {}},
};

constexpr DispatchMember kEvents[] = {
    {"OnReadyStateChange", event_dispid::OnReadyStateChange, kMethod, None, {Int}, 1, {"newState"}},
    {"OnProgress", event_dispid::OnProgress, kMethod, None, {Int}, 1, {"percentDone"}},
    {"FSCommand", event_dispid::FSCommand, kMethod, None, {String, String}, 2, {"command", "args"}},
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::span<const DispatchMember> DispatchMembers() { return kMembers; }
std::span<const DispatchMember> EventMembers() { return kEvents; }

const DispatchMember* FindMemberByName(std::string_view name) {
  for (const auto& member : kMembers) {
    if (EqualsIgnoringCase(member.name, name)) return &member;
  }
  return nullptr;
}

const DispatchMember* FindMemberByDispid(std::int32_t id) {
  for (const auto& member : kMembers) {
    if (member.dispid == id) return &member;
  }
  return nullptr;
}

}  // namespace kestrun::control
