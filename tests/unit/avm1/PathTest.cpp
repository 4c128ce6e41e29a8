// Variable and target paths: slash syntax, dot syntax, targets, and access
// from outside the movie (the control's SetVariable / GetVariable).
#include "Avm1Fixture.h"

namespace kestrun::avm1::test {
namespace {

using ::testing::ElementsAre;

// Exercises the path notations by which a script or an outside caller reaches clips, variables and
// properties. SetUp builds clip and sub under the root of the fake display list, then runs a
// version 6 script that leaves one known string on each of the three and an object on the root;
// the tests read, write or resolve against that tree. The clip pointers are borrowed from
// host.root, which owns the clips.
class Paths : public Avm1Test {
 protected:
  FakeClip* clip = nullptr;
  FakeClip* sub = nullptr;
  void SetUp() override {
    clip = host.root.Add("clip");
    sub = clip->Add("sub");
    Make(6);
    Asm a;
    a.Set("x", "rootx").Set("/clip:y", "clipy").Set("clip.sub.z", "subz");
    a.Push({"bounds", "xMin", 5.0, Int{1}}).Op(op::InitObject).Op(op::SetVariable);
    Run(a);
  }
};

struct PathCase {
  const char* path;
  const char* expected;  // nullptr: nothing
};

class PathRead : public Paths, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathRead, GetVariableFromOutside) {
  auto v = vm->GetVariable(GetParam().path, &host.root);
  if (GetParam().expected) EXPECT_EQ(v, std::optional<std::string>(GetParam().expected)) << GetParam().path;
  else EXPECT_EQ(v, std::nullopt) << GetParam().path;
}

// Covers slash, dot and mixed paths, ".." stepping up from sub to clip, and a step through an
// object, where the number 5 comes back as text. CLIP.SUB.Z matches because version 6 ignores
// case.
INSTANTIATE_TEST_SUITE_P(
    Table, PathRead,
    ::testing::Values(PathCase{"x", "rootx"}, PathCase{"_root.x", "rootx"}, PathCase{"/:x", "rootx"},
                      PathCase{"_level0.x", "rootx"}, PathCase{"/clip:y", "clipy"}, PathCase{"clip.y", "clipy"},
                      PathCase{"clip/sub:z", "subz"}, PathCase{"clip.sub.z", "subz"}, PathCase{"_root.clip.sub.z", "subz"},
                      PathCase{"/clip/sub/..:y", "clipy"}, PathCase{"bounds.xMin", "5"}, PathCase{"CLIP.SUB.Z", "subz"},
                      PathCase{"missing", nullptr}, PathCase{"clip.missing", nullptr}, PathCase{"/nope:x", nullptr},
                      PathCase{"clip._name", "clip"}, PathCase{"clip.sub._target", "/clip/sub"}));

TEST_F(Paths, SetVariableFromOutsideNeedsAnExistingTarget) {
  EXPECT_TRUE(vm->SetVariable("/clip/sub:w", "7", &host.root));
  EXPECT_TRUE(vm->SetVariable("fresh", "1", &host.root));
  // A missing variable is created, like fresh above, but a missing clip or object on the way makes
  // the call fail.
  EXPECT_FALSE(vm->SetVariable("/missing:w", "7", &host.root));
  EXPECT_FALSE(vm->SetVariable("nothere.w", "7", &host.root));
  host.traces.clear();
  Asm a;
  a.TraceVar("clip.sub.w").TraceVar("fresh");
  Run(a);
  EXPECT_THAT(host.traces, ElementsAre("7", "1"));
}

TEST_F(Paths, SetVariableValuesAreStrings) {
  vm->SetVariable("n", "5", &host.root);
  host.traces.clear();
  Asm a;
  // Add2 joins text when either side is a string, so "5" and 1 give 51; a stored number would have
  // given 6.
  a.Push({"n"}).Op(op::GetVariable).Push({1.0}).Op(op::Add2).Op(op::Trace);
  Run(a);
  EXPECT_THAT(host.traces, ElementsAre("51"));
}

TEST_F(Paths, NamesAreCaseSensitiveFromSwf7) {
  Make(7);
  Asm a;
  a.Set("Score", 1.0);
  Run(a);
  EXPECT_EQ(vm->GetVariable("Score", &host.root), std::optional<std::string>("1"));
  EXPECT_EQ(vm->GetVariable("score", &host.root), std::nullopt);
  // Case counts for clip names as well as variables: CLIP fails here, though version 6 accepts it
  // in the table above.
  EXPECT_EQ(vm->GetVariable("CLIP.sub._name", &host.root), std::nullopt);
}

TEST_F(Paths, TargetPathsInBothNotations) {
  EXPECT_EQ(vm->TargetPath(sub), "_level0.clip.sub");
  EXPECT_EQ(vm->SlashPath(sub), "/clip/sub");
  EXPECT_EQ(vm->SlashPath(&host.root), "/");
  EXPECT_EQ(vm->TargetPath(&host.root), "_level0");
  for (const char* p : {"/clip/sub", "clip.sub", "_root.clip.sub", "_level0.clip.sub", "clip/sub"})
    EXPECT_EQ(vm->ResolveTarget(p, &host.root), sub) << p;
  // Relative paths start from the clip passed in, here sub, whose parent is clip.
  EXPECT_EQ(vm->ResolveTarget("..", sub), clip);
  EXPECT_EQ(vm->ResolveTarget("_parent", sub), clip);
  EXPECT_EQ(vm->ResolveTarget("/nothing", &host.root), nullptr);
}

TEST_F(Paths, TellTargetScopesVariablesToTheTarget) {
  Asm a;
  // "../:y" reads y one clip up from sub. The empty target returns to the main timeline, where
  // inner was never set.
  a.SetTarget("/clip/sub").Set("inner", "set in sub").TraceVar("z").TraceVar("../:y").SetTarget("").TraceVar("inner");
  host.traces.clear();
  Run(a);
  EXPECT_THAT(host.traces, ElementsAre("subz", "clipy", "undefined"));
  EXPECT_EQ(vm->GetVariable("clip.sub.inner", &host.root), std::optional<std::string>("set in sub"));
}

TEST_F(Paths, RemovedClipsLeaveNoDanglingReference) {
  Asm a;
  a.Push({"ref", "clip"}).Op(op::GetVariable).Op(op::SetVariable);
  Run(a);
  // Only the Vm is told; the FakeClip stays in the tree and would still answer 0 for _x. The
  // undefined result shows that the reference no longer reads display properties, while y remains
  // readable.
  vm->ClipRemoved(clip);
  host.traces.clear();
  Asm b;
  b.Push({"ref"}).Op(op::GetVariable).Push({"y"}).Op(op::GetMember).Op(op::Trace);
  b.Push({"ref"}).Op(op::GetVariable).Push({"_x"}).Op(op::GetMember).Op(op::TypeOf).Op(op::Trace);
  Run(b);
  EXPECT_THAT(host.traces, ElementsAre("clipy", "undefined"));
}

}  // namespace
}  // namespace kestrun::avm1::test
