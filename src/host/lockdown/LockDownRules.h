// What the lock-down start decides from the settings alone: the hot keys to
// register, the hooks to install, the shared control block's name and the
// bytes the projector writes into it. The library behind the hooks is an
// outside component; this is the projector's half of the contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrun::host::lockdown {

inline constexpr char kMappingNamePrefix[] = "OrvaneAXRunnerMapping";
// The mapping's length and the part of it the projector maps.
inline constexpr std::size_t kMappingSize = 12524;
inline constexpr std::size_t kViewSize = 2524;

// The settings that shape the lock-down (each 1 when on).
struct LockDownSettings {
  bool blockTaskSwitch = false;
  bool blockScreenSaver = false;
  bool optionA = false;  // LockDownOptionA: the print-screen keys
  bool optionB = false;  // LockDownOptionB
};

// Modifier bits as RegisterHotKey takes them.
inline constexpr std::uint32_t kModAlt = 0x1, kModControl = 0x2, kModShift = 0x4, kModWin = 0x8;

struct HotKey {
  int id;
  std::uint32_t modifiers;
  std::uint32_t virtualKey;
  bool operator==(const HotKey&) const = default;
};

// The hot keys the settings ask for, in registration order.
std::vector<HotKey> HotKeysFor(const LockDownSettings& settings);

struct HookPlan {
  bool keyboard = false;          // KProc and LLKProc
  bool getMessage = false;        // GProc
  bool cbt = true;                // CProc, always
};
HookPlan HooksFor(const LockDownSettings& settings);

// "OrvaneAXRunnerMapping" + the run-time tag ("_VSK_RT", "_VSK_RT2", ...).
std::string MappingName(const std::string& runTimeTag);

// What the projector writes into the control block once the hooks are in.
struct ControlBlockFields {
  std::uint32_t lowLevelKeyboardHook = 0;
  std::uint32_t keyboardHook = 0;
  std::uint32_t cbtHook = 0;
  std::uint32_t getMessageHook = 0;
  std::uint32_t mainWindow = 0;
  std::uint32_t mainThreadId = 0;
  std::uint32_t processId = 0;
  LockDownSettings settings;
};

// Zeroes the view and sets the start flag (0x60 = 1): done before the
// library is loaded.
void ResetControlBlock(std::uint8_t* view);
// The projector's fields; every other byte is left as the library made it.
void WriteControlBlock(std::uint8_t* view, const ControlBlockFields& fields);
// At stop, before the view goes: the two dwords at 0x20 and 0x24 and the 14
// bytes from 0x38 (the window handles among them) are zeroed.
void ClearControlBlockOnStop(std::uint8_t* view);

}  // namespace kestrun::host::lockdown
