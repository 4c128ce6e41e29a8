// The SWF 4 action set and the SWF 5 operators, run through the interpreter.
#include "Avm1Fixture.h"

namespace kestrun::avm1::test {
namespace {

using ::testing::ElementsAre;

struct BinaryCase {
  int version;
  PushItem a, b;
  std::uint8_t opcode;
  const char* expected;  // traced result
};

class BinaryOps : public Avm1Test, public ::testing::WithParamInterface<BinaryCase> {};

TEST_P(BinaryOps, TraceResult) {
  const BinaryCase& c = GetParam();
  Asm a;
  a.Push({c.a}).Push({c.b}).Op(c.opcode).Op(op::Trace);
  EXPECT_EQ(Trace1(a, c.version), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BinaryOps,
    ::testing::Values(BinaryCase{6, "a", 1.0, op::Add2, "a1"}, BinaryCase{6, 1.0, 2.0, op::Add2, "3"},
                      BinaryCase{6, "5", 3.0, op::Add, "8"}, BinaryCase{6, 7.0, 2.0, op::Subtract, "5"},
                      BinaryCase{6, 1.0, 0.0, op::Divide, "Infinity"}, BinaryCase{4, 1.0, 0.0, op::Divide, "#ERROR#"},
                      BinaryCase{6, 7.0, 3.0, op::Modulo, "1"}, BinaryCase{6, -7.0, 3.0, op::Modulo, "-1"},
                      BinaryCase{6, "10", 10.0, op::Equals2, "true"}, BinaryCase{6, Null{}, Undefined{}, op::Equals2, "true"},
                      BinaryCase{6, Undefined{}, 0.0, op::Equals2, "false"}, BinaryCase{6, "10", 10.0, op::StrictEquals, "false"},
                      BinaryCase{6, true, 1.0, op::Equals2, "true"},
                      BinaryCase{6, "abc", 1.0, op::Less2, "undefined"}, BinaryCase{7, "abc", 1.0, op::Less2, "undefined"},
                      BinaryCase{6, "10", "9", op::Less2, "true"}, BinaryCase{6, 10.0, "9", op::Less2, "false"},
                      BinaryCase{6, 3.0, 2.0, op::Greater, "true"}, BinaryCase{6, "b", "a", op::StringGreater, "true"},
                      BinaryCase{4, 1.0, 2.0, op::Less, "1"}, BinaryCase{5, 1.0, 2.0, op::Less, "true"},
                      BinaryCase{4, 1.0, 0.0, op::And, "0"}, BinaryCase{6, 1.0, 0.0, op::Or, "true"},
                      BinaryCase{6, "ab", "cd", op::StringAdd, "abcd"}, BinaryCase{6, "ab", "ab", op::StringEquals, "true"},
                      BinaryCase{6, -1.0, 28.0, op::BitURShift, "15"}, BinaryCase{6, 1.0, 33.0, op::BitLShift, "2"},
                      BinaryCase{6, -8.0, 1.0, op::BitRShift, "-4"}, BinaryCase{6, 6.0, 3.0, op::BitXor, "5"},
                      BinaryCase{6, 4294967295.0, 1.0, op::BitAnd, "1"}));

TEST_F(Avm1Test, NotGivesNumbersInSwf4AndBooleansLater) {
  Asm a;
  a.Push({0.0}).Op(op::Not).Op(op::Trace);
  EXPECT_EQ(Trace1(a, 4), "1");
  EXPECT_EQ(Trace1(a, 5), "true");
}

TEST_F(Avm1Test, StringOperationsCountCharactersInSwf6) {
  Asm a;
  a.Push({"h\xC3\xA9llo"}).Op(op::StringLength).Op(op::Trace);
  a.Push({"h\xC3\xA9llo", 2.0, 3.0}).Op(op::MBStringExtract).Op(op::Trace);
  a.Push({"Hello", 2.0, 3.0}).Op(op::StringExtract).Op(op::Trace);
  a.Push({"\xC3\xA9"}).Op(op::MBCharToAscii).Op(op::Trace);
  a.Push({233.0}).Op(op::MBAsciiToChar).Op(op::Trace);
  a.Push({"A"}).Op(op::CharToAscii).Op(op::Trace);
  a.Push({-3.7}).Op(op::ToInteger).Op(op::Trace);
  EXPECT_THAT(Traces(a, 6), ElementsAre("5", "\xC3\xA9ll", "ell", "233", "\xC3\xA9", "65", "-3"));
  Asm b;
  b.Push({"h\xC3\xA9llo"}).Op(op::StringLength).Op(op::Trace);
  EXPECT_EQ(Trace1(b, 5), "6");  // bytes before SWF 6
}

TEST_F(Avm1Test, LoopWithIfAndJumpSumsOneToTen) {
  Asm a;
  a.Set("i", 1.0).Set("sum", 0.0);
  a.Label("top");
  a.Push({"i"}).Op(op::GetVariable).Push({10.0}).Op(op::Greater).If("done");
  a.Push({"sum", "sum"}).Op(op::GetVariable).Push({"i"}).Op(op::GetVariable).Op(op::Add2).Op(op::SetVariable);
  a.Push({"i", "i"}).Op(op::GetVariable).Op(op::Increment).Op(op::SetVariable);
  a.Jump("top");
  a.Label("done");
  a.TraceVar("sum");
  EXPECT_EQ(Trace1(a), "55");
}

TEST_F(Avm1Test, RunawayLoopIsAbandonedAndTheNextFrameRuns) {
  Make(6);
  Asm loop;
  loop.Label("top").Push({1.0}).Op(op::Pop).Jump("top");
  vm->BeginFrame(10000);
  EXPECT_EQ(Run(loop), RunOutcome::BudgetExhausted);
  EXPECT_TRUE(vm->BudgetExhausted());
  vm->BeginFrame(10000);
  Asm after;
  after.Push({"still running"}).Op(op::Trace);
  EXPECT_EQ(Run(after), RunOutcome::Completed);
  EXPECT_THAT(host.traces, ElementsAre("still running"));
}

TEST_F(Avm1Test, DeepRecursionIsStoppedWithoutCrashing) {
  // function f() { f(); } f();
  Asm body;
  CallFn(body, "f", 0).Op(op::Pop);
  Asm a;
  a.DefineFunction("f", {}, body);
  CallFn(a, "f", 0).Op(op::Pop);
  a.Push({"after"}).Op(op::Trace);
  Make(6);
  EXPECT_EQ(Run(a), RunOutcome::BudgetExhausted);
  EXPECT_TRUE(host.traces.empty());
}

TEST_F(Avm1Test, FsCommandGoesToItsOwnCallbackWithTheExactStrings) {
  Asm a;
  a.GetUrl("FSCommand:exec", "vcommand:quit");
  a.GetUrl("fscommand:Quit", "");
  a.Push({"FSCOMMAND:setvar", "a,b"}).GetUrl2(0);
  a.GetUrl("http://example.com/", "_blank");
  a.Push({"page.html", "_self"}).GetUrl2(1);
  Make(6);
  Run(a);
  EXPECT_THAT(host.fsCommands,
              ElementsAre(std::pair<std::string, std::string>("exec", "vcommand:quit"),
                          std::pair<std::string, std::string>("Quit", ""),
                          std::pair<std::string, std::string>("setvar", "a,b")));
  EXPECT_THAT(host.urls, ElementsAre("http://example.com/|_blank|0", "page.html|_self|1"));
}

TEST_F(Avm1Test, GetUrl2LoadFlagsRouteToLoadVariablesAndLoadMovie) {
  FakeClip* clip = host.root.Add("clip");
  (void)clip;
  Asm a;
  a.Push({"data.txt", "clip"}).GetUrl2(0xC0);      // loadVariables("data.txt", "clip")
  a.Push({"vars.txt", "_level0"}).GetUrl2(0x80);   // loadVariablesNum("vars.txt", 0)
  a.Push({"other.swf", "_level1"}).GetUrl2(0);     // loadMovieNum("other.swf", 1)
  a.Push({"inner.swf", "clip"}).GetUrl2(0x40);     // loadMovie("inner.swf", "clip")
  Make(6);
  Run(a);
  EXPECT_THAT(host.loads, ElementsAre("vars data.txt clip", "vars vars.txt ", "movie other.swf _level1",
                                      "movie inner.swf _level0.clip"));
}

TEST_F(Avm1Test, TimelineActionsDriveTheTarget) {
  host.root.Label("end", 7);
  FakeClip* clip = host.root.Add("clip", 5);
  Asm a;
  a.GotoFrame(2);             // frame index 2 = frame 3
  a.GotoLabel("END");         // labels ignore letter case
  a.GotoLabel("missing");     // unknown label: nothing happens
  a.Push({"clip:4"}).GotoFrame2(true);
  a.SetTarget("clip").Op(op::Stop).SetTarget("");
  a.Push({"/clip", 4.0}).Op(op::GetProperty).Op(op::Trace);  // _currentframe
  Make(6);
  Run(a);
  EXPECT_THAT(host.root.gotos, ElementsAre(3, 7));
  EXPECT_THAT(clip->gotos, ElementsAre(4));
  EXPECT_FALSE(clip->IsPlaying());
  EXPECT_THAT(host.traces, ElementsAre("4"));
}

TEST_F(Avm1Test, CallRunsAnotherFramesActionsWithoutMovingThePlayhead) {
  Asm frame3;
  frame3.Push({"in frame 3"}).Op(op::Trace);
  host.root.SetFrameActions(3, frame3.Bytes());
  host.root.Label("three", 3);
  Asm a;
  a.Push({3.0}).WithData(op::Call, {}).Push({"three"}).WithData(op::Call, {});
  Make(6);
  Run(a);
  EXPECT_THAT(host.traces, ElementsAre("in frame 3", "in frame 3"));
  EXPECT_EQ(host.root.CurrentFrame(), 1);
}

TEST_F(Avm1Test, WaitForFrameSkipsWhenTheFrameIsNotLoaded) {
  Asm a;
  a.WaitForFrame(20, 2).Push({"skipped"}).Op(op::Trace).Push({"next"}).Op(op::Trace);
  EXPECT_THAT(Traces(a), ElementsAre("next"));  // the root has 10 frames
}

TEST_F(Avm1Test, PropertiesAndClonesThroughActions) {
  FakeClip* clip = host.root.Add("clip");
  Asm a;
  a.Push({"clip", 0.0, 15.0}).Op(op::SetProperty);                      // clip._x = 15
  a.Push({"clip", 0.0}).Op(op::GetProperty).Op(op::Trace);
  a.Push({"clip", 13.0}).Op(op::GetProperty).Op(op::Trace);             // _name
  a.Push({"clip", "copy", 16390.0}).Op(op::CloneSprite);
  a.Push({"copy"}).Op(op::RemoveSprite);
  Make(6);
  Run(a);
  EXPECT_EQ(clip->GetProperty(DisplayProperty::X), 15);
  EXPECT_THAT(host.traces, ElementsAre("15", "clip"));
  auto* copy = static_cast<FakeClip*>(host.root.ChildByName("copy", false));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Depth(), 6);
  EXPECT_TRUE(copy->removed);
}

TEST_F(Avm1Test, TryCatchReceivesTheThrownValue) {
  Asm tryBody, catchBody;
  tryBody.Push({"boom"}).Op(op::Throw).Push({"not reached"}).Op(op::Trace);
  catchBody.TraceVar("e");
  Asm a;
  a.TryCatch(tryBody, "e", catchBody).Push({"after"}).Op(op::Trace);
  EXPECT_THAT(Traces(a), ElementsAre("boom", "after"));
}

TEST_F(Avm1Test, FinallyRunsOnReturnAndOnAJumpOutOfTheBlock) {
  // function f() { try { return "r"; } finally { trace("f1"); } }
  Asm ret, fin;
  ret.Push({"r"}).Op(op::Return);
  fin.Push({"f1"}).Op(op::Trace);
  Asm body;
  body.Try(ret, "", nullptr, &fin);
  // try { jump past the trace below } finally { trace("f2") } trace("skipped") ...
  Asm jumpOut, fin2;
  Asm skipped;
  skipped.Push({"skipped"}).Op(op::Trace);
  fin2.Push({"f2"}).Op(op::Trace);
  jumpOut.JumpBy(int(fin2.Size() + skipped.Size()));
  Asm a;
  a.DefineFunction("f", {}, body);
  a.Push({Int{0}, "f"}).Op(op::CallFunction).Op(op::Trace);
  a.Try(jumpOut, "", nullptr, &fin2).Raw(skipped.Code()).Push({"end"}).Op(op::Trace);
  EXPECT_THAT(Traces(a), ElementsAre("f1", "r", "f2", "end"));
}

TEST_F(Avm1Test, DeeplyNestedTryBlocksEndTheScriptInsteadOfTheStack) {
  Asm inner;
  inner.Push({"deep"}).Op(op::Trace);
  for (int i = 0; i < 3000; ++i) {
    Asm outer;
    outer.Try(inner, "", nullptr, nullptr);
    inner = outer;
    if (inner.Size() > 60000) break;
  }
  EXPECT_EQ(Run(inner), RunOutcome::BudgetExhausted);
}

TEST_F(Avm1Test, MalformedBlocksEndQuietly) {
  const std::vector<std::vector<std::uint8_t>> blocks = {
      {0x96, 0x10, 0x00, 0x00, 'a'},            // push longer than the block
      {0x96, 0x02, 0x00, 0x00},                 // unterminated string
      {0x99, 0x00, 0x80, 0x00},                 // jump far before the block
      {0x9B, 0x05, 0x00, 'f', 0x00, 0x00},      // function header cut short
      {0x8E, 0x01, 0x00},                       // DefineFunction2 cut short
      {0x88, 0xFF, 0xFF, 0x00},                 // constant pool claiming 65535 entries
      {0x96, 0x02, 0x00, 0x08, 0x07, 0x26, 0x00},  // constant index beyond the pool
      {0x4F, 0x4E, 0x52, 0x3D, 0x40, 0x53, 0x46, 0x55, 0x42, 0x43, 0x26},  // pops from an empty stack
  };
  for (const auto& b : blocks) {
    Make(6);
    EXPECT_NO_THROW(vm->Run(ActionCode::FromBytes(b), &host.root));
  }
}

TEST_F(Avm1Test, HugePushesAndStringsAreStoppedByTheBudget) {
  // s = "x"; loop: s = s + s
  Asm a;
  a.Set("s", "xxxxxxxxxxxxxxxx");
  a.Label("top").Push({"s", "s"}).Op(op::GetVariable).Push({"s"}).Op(op::GetVariable).Op(op::StringAdd);
  a.Op(op::SetVariable).Jump("top");
  Make(6);
  EXPECT_EQ(Run(a), RunOutcome::BudgetExhausted);
}

}  // namespace
}  // namespace kestrun::avm1::test
