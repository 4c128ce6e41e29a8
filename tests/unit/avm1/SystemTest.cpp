// System.capabilities reports the host's machine as a Windows projector's
// player does, and a movie cannot change what it says.
#include "Avm1Fixture.h"
#include "Script.h"

namespace kestrun::avm1::test {
namespace {

using fidelity::E;
using fidelity::Get;
using fidelity::Num;
using fidelity::SetM;
using fidelity::Var;

class MachineHost : public FakeHost {
 public:
  SystemInfo System() override {
    SystemInfo s;
    s.screenWidth = 1280;
    s.screenHeight = 1024;
    s.dpi = 96;
    s.os = "Windows XP";
    s.language = "fr";
    return s;
  }
};

std::vector<std::string> Traced(Host& host, std::vector<std::string>& traces, const Asm& code) {
  Vm vm(7, host);
  traces.clear();
  vm.Run(ActionCode::FromBytes(code.Bytes()), host.Level(0));
  return traces;
}

E Caps(const std::string& name) { return Get(Get(Var("System"), "capabilities"), name); }

TEST(SystemCapabilities, DescribeTheHostMachine) {
  MachineHost host;
  Asm a;
  for (const char* name : {"screenResolutionX", "screenResolutionY", "screenDPI", "os", "language", "playerType",
                           "version", "manufacturer", "hasAudio", "hasMP3", "isDebugger"})
    a.Raw(fidelity::Trace(Caps(name)).Code());
  EXPECT_EQ(Traced(host, host.traces, a),
            (std::vector<std::string>{"1280", "1024", "96", "Windows XP", "fr", "StandAlone", "WIN 8,0,0,0",
                                      "Macromedia Windows", "true", "false", "false"}));
}

TEST(SystemCapabilities, ServerStringSumsThemUpEscaped) {
  MachineHost host;
  Asm a = fidelity::Trace(Caps("serverString"));
  EXPECT_EQ(Traced(host, host.traces, a),
            std::vector<std::string>{"A=t&SA=t&SV=f&EV=f&MP3=f&AE=f&VE=f&ACC=f&PR=f&SP=f&SB=f&DEB=f&V=WIN%208%2C0%2C0%2C0&"
                                     "M=Macromedia%20Windows&R=1280x1024&DP=96&COL=color&AR=1.0&OS=Windows%20XP&L=fr&"
                                     "PT=StandAlone&AVD=f&LFD=f"});
}

TEST(SystemCapabilities, AreReadOnly) {
  MachineHost host;
  Asm a = SetM(Get(Var("System"), "capabilities"), "os", fidelity::Str("Mac OS 10"));
  a.Raw(SetM(Get(Var("System"), "capabilities"), "screenResolutionX", Num(1)).Code());
  a.Raw(fidelity::Trace(Caps("os")).Code());
  a.Raw(fidelity::Trace(Caps("screenResolutionX")).Code());
  EXPECT_EQ(Traced(host, host.traces, a), (std::vector<std::string>{"Windows XP", "1280"}));
}

TEST(SystemCapabilities, WindowsVersionsHaveTheirNames) {
  struct Case {
    int major, minor;
    const char* name;
  } cases[] = {{4, 0, "Windows NT"},   {5, 0, "Windows 2000"}, {5, 1, "Windows XP"}, {5, 2, "Windows Server 2003"},
               {6, 0, "Windows Vista"}, {6, 1, "Windows 7"},   {6, 2, "Windows 8"},  {10, 0, "Windows 10"}};
  for (const Case& c : cases) EXPECT_EQ(WindowsName(c.major, c.minor), c.name) << c.major << "." << c.minor;
}

}  // namespace
}  // namespace kestrun::avm1::test
