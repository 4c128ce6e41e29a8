// Arbitrary action blocks under a small step budget: the interpreter must
// neither crash nor leak, whatever the bytes. The first byte picks the movie
// version; the rest is split at 0xFF 0xFF into up to four blocks run as
// frame scripts, a frame apart, with a collection between frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FakeClip.h"

using namespace kestrun::avm1;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  int version = 4 + data[0] % 5;
  test::FakeHost host;
  test::FakeClip* clip = host.root.Add("clip", 3);
  clip->Add("sub");
  Vm vm(version, host);
  std::vector<std::vector<std::uint8_t>> blocks(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFF && blocks.size() < 4) {
      blocks.emplace_back();
      ++i;
      continue;
    }
    blocks.back().push_back(data[i]);
  }
  host.root.SetFrameActions(2, blocks.back());
  for (auto& b : blocks) {
    vm.BeginFrame(20000);
    vm.Run(ActionCode::FromBytes(b), &host.root);
    vm.RunIntervals(host.time += 100);
    vm.Broadcast("Key", "onKeyDown");
    vm.CollectGarbage();
  }
  return 0;
}
