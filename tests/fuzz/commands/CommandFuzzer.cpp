// Feeds arbitrary command/argument pairs through the whole channel (both
// tables, registry path parsing, menu items, notifications) against fakes,
// plus the grammar helpers on their own.
//
// Input layout: byte 0 selects options (Flash 6 escapes, DDE names, fullscreen
// state); the rest is "command \0 arguments".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FakeCommandHost.h"
#include "commands/CommandChannel.h"
#include "commands/RegistryCommands.h"

using namespace kestrun::commands;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\0');
  const std::string_view command = split == std::string_view::npos ? std::string_view("exec") : input.substr(0, split);
  const std::string_view args = split == std::string_view::npos ? input : input.substr(split + 1);

  testing::FakeCommandHost host;
  host.flash6 = options & 1;
  if (options & 2) host.ddeNames = DdeNames{"svc", "topic"};
  host.fullScreen = options & 4;
  host.topLevelWindows = {{0, 0, 10, 10}, {5, 5, 50, 50}};
  host.variables = {{"a", std::string(args.substr(0, 8))}};
  LiveSettingsValues settings;
  settings.permanentFullScreen = (options & 8) ? 1 : 0;
  CommandChannel channel(host.Parts(), settings.Bind());
  channel.HandleMovieCommand(command, args);
  // A second request sees the state the first one left.
  channel.HandleMovieCommand("getwindowrectangle", "d,1,l,t,r,b");

  const RegistryPath path = ParseRegistryPath(args);
  (void)path;
  for (int n = 0; n <= CommandFieldCount(args) + 1 && n < 64; ++n) (void)CommandField(args, n);
  (void)ResolveIntegerArgument(args, host);
  (void)DecodeUnderscoreHex(args, (options >> 4) + 1);
  return 0;
}
