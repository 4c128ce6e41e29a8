// The System object: what a Windows projector's player says it can do
// (System.capabilities), and the parts of System.security that a local
// movie has no use for but calls.
#include <cstdio>
#include <string>

#include "player/engine/avm1/Value.h"
#include "player/engine/avm1/Vm.h"

namespace kestrun::avm1 {

namespace {

// The player's version as $version and getVersion() give it.
constexpr const char* kVersion = "WIN 8,0,0,0";

std::string Escaped(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') {
      out += char(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

std::string WindowsName(int major, int minor) {
  if (major >= 10) return "Windows 10";
  if (major == 6) {
    if (minor == 0) return "Windows Vista";
    if (minor == 1) return "Windows 7";
    return "Windows 8";
  }
  if (major == 5) {
    if (minor == 0) return "Windows 2000";
    if (minor == 1) return "Windows XP";
    return "Windows Server 2003";
  }
  if (major == 4) return "Windows NT";
  return "Windows";
}

void InstallSystemClass(Vm& vm) {
  SystemInfo info = vm.GetHost().System();
  Object* system = vm.NewObject();
  vm.Global()->SetOwn("System", Value(system), kDontEnum);

  // Flags in the order of serverString, with its short names.
  struct Flag {
    const char* name;
    const char* code;
    bool value;
  };
  const Flag flags[] = {
      {"hasAudio", "A", true},           {"hasStreamingAudio", "SA", true},  {"hasStreamingVideo", "SV", false},
      {"hasEmbeddedVideo", "EV", false}, {"hasMP3", "MP3", false},           {"hasAudioEncoder", "AE", false},
      {"hasVideoEncoder", "VE", false},  {"hasAccessibility", "ACC", false}, {"hasPrinting", "PR", false},
      {"hasScreenPlayback", "SP", false}, {"hasScreenBroadcast", "SB", false}, {"isDebugger", "DEB", false},
  };
  Object* caps = vm.NewObject();
  system->SetOwn("capabilities", Value(caps), kDontEnum);
  std::string server;
  auto add = [&server](const char* code, const std::string& value) {
    if (!server.empty()) server += '&';
    server += std::string(code) + "=" + value;
  };
  for (const Flag& f : flags) {
    caps->SetOwn(f.name, Value(f.value), kReadOnly);
    add(f.code, f.value ? "t" : "f");
  }
  char resolution[32];
  std::snprintf(resolution, sizeof resolution, "%gx%g", info.screenWidth, info.screenHeight);
  const std::pair<const char*, Value> values[] = {
      {"version", Value(kVersion)},
      {"manufacturer", Value("Macromedia Windows")},
      {"screenResolutionX", Value(info.screenWidth)},
      {"screenResolutionY", Value(info.screenHeight)},
      {"screenDPI", Value(info.dpi)},
      {"screenColor", Value("color")},
      {"pixelAspectRatio", Value(1)},
      {"os", Value(info.os)},
      {"language", Value(info.language)},
      {"playerType", Value("StandAlone")},
      {"avHardwareDisable", Value(false)},
      {"localFileReadDisable", Value(false)},
      {"hasIME", Value(false)},
  };
  for (const auto& [name, value] : values) caps->SetOwn(name, value, kReadOnly);
  add("V", Escaped(kVersion));
  add("M", Escaped("Macromedia Windows"));
  add("R", resolution);
  add("DP", NumberToString(info.dpi));
  add("COL", "color");
  add("AR", "1.0");
  add("OS", Escaped(info.os));
  add("L", Escaped(info.language));
  add("PT", "StandAlone");
  add("AVD", "f");
  add("LFD", "f");
  caps->SetOwn("serverString", Value(server), kReadOnly);

  // A local movie talks to no server: the security calls change nothing.
  Object* security = vm.NewObject();
  system->SetOwn("security", Value(security), kDontEnum);
  for (const char* name : {"allowDomain", "allowInsecureDomain", "loadPolicyFile"})
    security->SetOwn(name, Value(vm.NewNative([](Vm&, const Value&, std::vector<Value>&) { return Value(); })), kDontEnum);
  system->SetOwn("showSettings", Value(vm.NewNative([](Vm&, const Value&, std::vector<Value>&) { return Value(); })),
                 kDontEnum);
  // Version 6+ text is UTF-8 whatever this says; it stays settable for the movies that set it.
  system->SetOwn("useCodepage", Value(false));
}

}  // namespace kestrun::avm1
