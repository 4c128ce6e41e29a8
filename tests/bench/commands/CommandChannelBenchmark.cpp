// Cost of one FSCommand through the channel: a movie that polls the window
// every frame sends a few of these per frame.
#include <benchmark/benchmark.h>

#include "FakeCommandHost.h"
#include "commands/CommandChannel.h"

namespace {

using kestrun::commands::CommandChannel;
using kestrun::commands::LiveSettingsValues;
using kestrun::commands::testing::FakeCommandHost;

void Dispatch(benchmark::State& state, const char* command, const char* args) {
  FakeCommandHost host;
  LiveSettingsValues settings;
  CommandChannel channel(host.Parts(), settings.Bind());
  for (auto _ : state) {
    channel.HandleMovieCommand(command, args);
    host.log.clear();
    host.replies.clear();
  }
}

// The first row and the last row of the direct table.
BENCHMARK_CAPTURE(Dispatch, first_direct_row, "setmovement", "bouncing,7");
BENCHMARK_CAPTURE(Dispatch, last_direct_row, "setmenunotification", "13,choice");
BENCHMARK_CAPTURE(Dispatch, rectangle_query, "getplayerrectangle", "done,l,t,r,b");
BENCHMARK_CAPTURE(Dispatch, veduvedu_move, "veduvedu", "fas.win.setxy px,py");
BENCHMARK_CAPTURE(Dispatch, prefixed_readreg, "exec", "vcommand:readreg:INT:HKEY_CURRENT_USER\\Software\\K\\w=1");
BENCHMARK_CAPTURE(Dispatch, unknown, "nosuchcommand", "x");

}  // namespace

BENCHMARK_MAIN();
