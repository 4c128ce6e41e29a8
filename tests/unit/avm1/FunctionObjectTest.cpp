// Functions, objects, arrays, prototypes and the built-ins, as AS1/AS2 code
// compiles them.
#include "Avm1Fixture.h"

namespace kestrun::avm1::test {
namespace {

using ::testing::ElementsAre;

// Runs hand-assembled bytecode and compares what it traces, from plain calls up to built-ins,
// intervals and garbage collection. Asm chains append pushes and opcodes in stack order, so
// arguments go on last first, and a name or object needed by a later store sits beneath the value
// being computed. Tests that act on the Vm after a script has run call Make and Run themselves,
// then drive it through calls such as Broadcast or RunIntervals; the others get their traces from
// Trace1 or Traces.
TEST_F(Avm1Test, DefineFunctionAndCallWithArguments) {
  // function add(a, b) { return a + b; } trace(add(2, 3));
  Asm body;
  body.Push({"a"}).Op(op::GetVariable).Push({"b"}).Op(op::GetVariable).Op(op::Add2).Op(op::Return);
  Asm a;
  a.DefineFunction("add", {"a", "b"}, body);
  a.Push({3.0, 2.0});
  CallFn(a, "add", 2).Op(op::Trace);
  EXPECT_EQ(Trace1(a), "5");
}

TEST_F(Avm1Test, RecursiveFunction2WithRegisters) {
  // function fact(n /* r1 */) { if (n <= 1) return 1; return n * fact(n - 1); }
  Asm body;
  // Jumps when n > 1, the reverse of the source condition, so the base case falls through and
  // returns 1.
  body.Push({Reg{1}, 1.0}).Op(op::Greater).If("recurse").Push({1.0}).Op(op::Return);
  body.Label("recurse");
  // One copy of n waits under the call for Multiply while the other becomes n - 1. Starting from
  // 10, the products build up to 3628800.
  body.Push({Reg{1}, Reg{1}, 1.0}).Op(op::Subtract);
  CallFn(body, "fact", 1).Op(op::Multiply).Op(op::Return);
  Asm a;
  a.DefineFunction2("fact", 2, 0x0002 /* suppress this */, {{1, "n"}}, body);
  a.Push({10.0});
  CallFn(a, "fact", 1).Op(op::Trace);
  EXPECT_EQ(Trace1(a), "3628800");
}

TEST_F(Avm1Test, ClosuresKeepTheirActivation) {
  // function makeCounter() { var c = 0; return function () { c = c + 1; return c; }; }
  // var f = makeCounter(); f(); trace(f());
  Asm inner;
  // The first "c" is kept for SetVariable as the name to store to; GetVariable uses up the second.
  inner.Push({"c", "c"}).Op(op::GetVariable).Push({1.0}).Op(op::Add2).Op(op::SetVariable);
  inner.Push({"c"}).Op(op::GetVariable).Op(op::Return);
  Asm outer;
  // DefineLocal puts c in this call's activation, which the returned function still reaches after
  // makeCounter has ended. The empty name leaves the function on the stack for Return.
  outer.Push({"c", 0.0}).Op(op::DefineLocal).DefineFunction("", {}, inner).Op(op::Return);
  Asm a;
  a.DefineFunction("makeCounter", {}, outer);
  a.Push({"f"});
  CallFn(a, "makeCounter", 0).Op(op::SetVariable);
  CallFn(a, "f", 0).Op(op::Pop);
  CallFn(a, "f", 0).Op(op::Trace);
  a.TraceVar("c");  // the counter stayed local
  EXPECT_THAT(Traces(a), ElementsAre("2", "undefined"));
}

TEST_F(Avm1Test, Function2PreloadsThisArgumentsAndRoot) {
  // function f() { trace(arguments.length); trace(this.tag); trace(_root.tag); }  o.f = f; o.f(1,2,3)
  Asm body;
  // Preloaded values fill the registers from 1 in the order this, arguments, _root, so arguments
  // is in register 2 and _root in 3.
  body.Push({Reg{2}, "length"}).Op(op::GetMember).Op(op::Trace);
  body.Push({Reg{1}, "tag"}).Op(op::GetMember).Op(op::Trace);
  body.Push({Reg{3}, "tag"}).Op(op::GetMember).Op(op::Trace);
  Asm a;
  a.Set("tag", "root");
  a.DefineFunction2("f", 4, 0x0001 | 0x0004 | 0x0040, {}, body);
  a.Push({"o", "tag", "object", Int{1}}).Op(op::InitObject).Op(op::SetVariable);
  a.Push({"o"}).Op(op::GetVariable).Push({"f", "f"}).Op(op::GetVariable).Op(op::SetMember);
  a.Push({3.0, 2.0, 1.0});
  CallMethodOn(a, "o", "f", 3).Op(op::Pop);
  EXPECT_THAT(Traces(a), ElementsAre("3", "object", "root"));
}

TEST_F(Avm1Test, ConstructorsPrototypesAndInstanceOf) {
  // function P(x) { this.x = x; }  P.prototype.get = function () { return this.x; };
  // inst = new P(4); trace(inst.get()); trace(inst instanceof P); trace(typeof inst);
  Asm ctor;
  ctor.Push({"this"}).Op(op::GetVariable).Push({"x", "x"}).Op(op::GetVariable).Op(op::SetMember);
  Asm get;
  get.Push({"this"}).Op(op::GetVariable).Push({"x"}).Op(op::GetMember).Op(op::Return);
  Asm a;
  a.DefineFunction("P", {"x"}, ctor);
  // Leaves the prototype and the name "get" on the stack until the anonymous function on the next
  // line completes the SetMember.
  a.Push({"P"}).Op(op::GetVariable).Push({"prototype"}).Op(op::GetMember).Push({"get"});
  a.DefineFunction("", {}, get).Op(op::SetMember);
  // NewObject takes the class name, the argument count and the arguments; "inst" stays beneath as
  // the name for SetVariable.
  a.Push({"inst", 4.0, Int{1}, "P"}).Op(op::NewObject).Op(op::SetVariable);
  CallMethodOn(a, "inst", "get", 0).Op(op::Trace);
  a.Push({"inst"}).Op(op::GetVariable).Push({"P"}).Op(op::GetVariable).Op(op::InstanceOf).Op(op::Trace);
  a.Push({"inst"}).Op(op::GetVariable).Op(op::TypeOf).Op(op::Trace);
  a.Push({"P"}).Op(op::GetVariable).Op(op::TypeOf).Op(op::Trace);
  EXPECT_THAT(Traces(a), ElementsAre("4", "true", "object", "function"));
}

TEST_F(Avm1Test, ExtendsInheritsMethodsAndSuperCallsTheBaseConstructor) {
  // class Base { function Base(v) { this.v = v; } function hello() { return "hi " + this.v; } }
  // class Sub extends Base { function Sub() { super(7); } }
  Asm baseCtor;
  baseCtor.Push({"this"}).Op(op::GetVariable).Push({"v", "v"}).Op(op::GetVariable).Op(op::SetMember);
  Asm hello;
  hello.Push({"hi "}).Push({"this"}).Op(op::GetVariable).Push({"v"}).Op(op::GetMember).Op(op::Add2).Op(op::Return);
  Asm subCtor;
  // An undefined method name makes CallMethod call the object itself, here super, so Base runs
  // with v = 7 on the instance being built. The result is popped because nothing uses it.
  subCtor.Push({7.0, Int{1}}).Push({"super"}).Op(op::GetVariable).Push({Undefined{}}).Op(op::CallMethod).Op(op::Pop);
  Asm a;
  a.DefineFunction("Base", {"v"}, baseCtor);
  a.Push({"Base"}).Op(op::GetVariable).Push({"prototype"}).Op(op::GetMember).Push({"hello"});
  a.DefineFunction("", {}, hello).Op(op::SetMember);
  a.DefineFunction("Sub", {}, subCtor);
  // Extends gives Sub a new prototype object linked to Base.prototype, so it has to run before s
  // is created, or s would miss hello.
  a.Push({"Sub"}).Op(op::GetVariable).Push({"Base"}).Op(op::GetVariable).Op(op::Extends);
  a.Push({"s", Int{0}, "Sub"}).Op(op::NewObject).Op(op::SetVariable);
  CallMethodOn(a, "s", "hello", 0).Op(op::Trace);
  a.Push({"s"}).Op(op::GetVariable).Push({"Base"}).Op(op::GetVariable).Op(op::InstanceOf).Op(op::Trace);
  EXPECT_THAT(Traces(a), ElementsAre("hi 7", "true"));
}

TEST_F(Avm1Test, ObjectsMembersDeleteAndEnumerate) {
  Asm a;
  a.Push({"o", "b", "x", "a", 1.0, Int{2}}).Op(op::InitObject).Op(op::SetVariable);
  a.Push({"o"}).Op(op::GetVariable).Push({"b"}).Op(op::GetMember).Op(op::Trace);
  // for (k in o) trace(k);
  a.Push({"o"}).Op(op::Enumerate);
  // Enumerate leaves the names above a null. StoreRegister copies the top without popping and
  // Equals2 then uses it up, so each pass consumes one name and the null ends the loop.
  a.Label("next").StoreRegister(0).Push({Null{}}).Op(op::Equals2).If("done");
  a.Push({Reg{0}}).Op(op::Trace).Jump("next");
  a.Label("done");
  a.Push({"o"}).Op(op::GetVariable).Push({"a"}).Op(op::Delete).Op(op::Trace);
  a.Push({"o"}).Op(op::GetVariable).Push({"a"}).Op(op::GetMember).Op(op::TypeOf).Op(op::Trace);
  auto t = Traces(a);
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0], "x");
  EXPECT_THAT(std::vector<std::string>(t.begin() + 1, t.begin() + 3), ::testing::UnorderedElementsAre("a", "b"));
  EXPECT_EQ(t[3], "true");
  EXPECT_EQ(t[4], "undefined");
}

TEST_F(Avm1Test, ArraysGrowSortAndJoin) {
  Asm a;
  // The last value pushed becomes element 0, so the array starts as 3,1,2.
  a.Push({"arr", 2.0, 1.0, 3.0, Int{3}}).Op(op::InitArray).Op(op::SetVariable);
  CallMethodOn(a, "arr", "sort", 0).Op(op::Pop);
  CallMethodOn(a, "arr", "join", 0).Op(op::Trace);
  // Writing index 5 of a three-element array makes the length 6 and leaves 3 and 4 empty. push
  // then returns 7, and the two empty elements join as nothing, giving the three dashes before z.
  a.Push({"arr"}).Op(op::GetVariable).Push({"5", "z"}).Op(op::SetMember);
  a.Push({"arr"}).Op(op::GetVariable).Push({"length"}).Op(op::GetMember).Op(op::Trace);
  a.Push({9.0});
  CallMethodOn(a, "arr", "push", 1).Op(op::Trace);
  a.Push({"-"});
  CallMethodOn(a, "arr", "join", 1).Op(op::Trace);
  EXPECT_THAT(Traces(a), ElementsAre("1,2,3", "6", "7", "1-2-3---z-9"));
}

TEST_F(Avm1Test, WithLooksUpTheObjectFirst) {
  Asm body;
  // The write to a lands in o because o has that member; fresh exists nowhere yet, so it is
  // created on the timeline and can still be read after the block.
  body.TraceVar("a").Push({"a", "changed"}).Op(op::SetVariable).Push({"fresh", 1.0}).Op(op::SetVariable);
  Asm a;
  a.Set("a", "timeline");
  a.Push({"o", "a", "member", Int{1}}).Op(op::InitObject).Op(op::SetVariable);
  a.Push({"o"}).Op(op::GetVariable).With(body);
  a.TraceVar("a").Push({"o"}).Op(op::GetVariable).Push({"a"}).Op(op::GetMember).Op(op::Trace).TraceVar("fresh");
  EXPECT_THAT(Traces(a), ElementsAre("member", "timeline", "changed", "1"));
}

struct BuiltinCase {
  const char* object;  // global holding the method ("" for a global function)
  const char* method;
  std::vector<PushItem> args;  // in call order
  const char* expected;
};

class Builtins : public Avm1Test, public ::testing::WithParamInterface<BuiltinCase> {};

TEST_P(Builtins, Call) {
  const BuiltinCase& c = GetParam();
  Asm a;
  a.Set("str", "Hello, World");
  // Pushed in reverse so that the first argument ends on top: substr with 0, 5 pushes 5, then 0.
  for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) a.Push({*it});
  if (std::string(c.object).empty()) CallFn(a, c.method, int(c.args.size()));
  else CallMethodOn(a, c.object, c.method, int(c.args.size()));
  a.Op(op::Trace);
  EXPECT_EQ(Trace1(a), c.expected);
}

// Negative positions count from the end of the 12 characters: slice(-5, -1) runs from 7 up to 11,
// Worl. substring swaps reversed bounds, round takes halves upward so -2.5 gives -2, and the array
// from split is traced joined with commas.
INSTANTIATE_TEST_SUITE_P(
    Table, Builtins,
    ::testing::Values(BuiltinCase{"Math", "max", {3.0, 7.0, -1.0}, "7"}, BuiltinCase{"Math", "floor", {-1.5}, "-2"},
                      BuiltinCase{"Math", "round", {2.5}, "3"}, BuiltinCase{"Math", "round", {-2.5}, "-2"},
                      BuiltinCase{"Math", "pow", {2.0, 10.0}, "1024"}, BuiltinCase{"Math", "abs", {-4.0}, "4"},
                      BuiltinCase{"str", "toUpperCase", {}, "HELLO, WORLD"}, BuiltinCase{"str", "indexOf", {"o"}, "4"},
                      BuiltinCase{"str", "lastIndexOf", {"o"}, "8"}, BuiltinCase{"str", "charAt", {7.0}, "W"},
                      BuiltinCase{"str", "charCodeAt", {1.0}, "101"}, BuiltinCase{"str", "substr", {-5.0}, "World"},
                      BuiltinCase{"str", "substr", {0.0, 5.0}, "Hello"}, BuiltinCase{"str", "substring", {5.0, 0.0}, "Hello"},
                      BuiltinCase{"str", "slice", {-5.0, -1.0}, "Worl"}, BuiltinCase{"str", "split", {", "}, "Hello,World"},
                      BuiltinCase{"String", "fromCharCode", {72.0, 105.0}, "Hi"}, BuiltinCase{"", "parseInt", {"0x1F"}, "31"},
                      BuiltinCase{"", "parseFloat", {"2.5kg"}, "2.5"}, BuiltinCase{"", "isNaN", {"abc"}, "true"},
                      BuiltinCase{"", "Number", {" 12"}, "12"}, BuiltinCase{"", "String", {12.5}, "12.5"},
                      BuiltinCase{"", "escape", {"a b&c"}, "a%20b%26c"}, BuiltinCase{"", "unescape", {"a%20b"}, "a b"}));

TEST_F(Avm1Test, KeyIsDownAndGetCodeReadTheHost) {
  host.keys[65] = true;
  host.lastKey = 13;
  Asm a;
  a.Push({65.0});
  CallMethodOn(a, "Key", "isDown", 1).Op(op::Trace);
  a.Push({66.0});
  CallMethodOn(a, "Key", "isDown", 1).Op(op::Trace);
  CallMethodOn(a, "Key", "getCode", 0).Op(op::Trace);
  // The 13 traced before this came from host.lastKey; this one is a constant held by Key.
  a.Push({"Key"}).Op(op::GetVariable).Push({"ENTER"}).Op(op::GetMember).Op(op::Trace);
  EXPECT_THAT(Traces(a), ElementsAre("true", "false", "13", "13"));
}

TEST_F(Avm1Test, KeyListenersAreCalledByBroadcast) {
  // l = {}; l.onKeyDown = function () { trace("down " + Key.getCode()); }; Key.addListener(l);
  Asm handler;
  handler.Push({"down "});
  CallMethodOn(handler, "Key", "getCode", 0).Op(op::Add2).Op(op::Trace);
  Asm a;
  a.Push({"l", Int{0}}).Op(op::InitObject).Op(op::SetVariable);
  a.Push({"l"}).Op(op::GetVariable).Push({"onKeyDown"}).DefineFunction("", {}, handler).Op(op::SetMember);
  a.Push({"l"}).Op(op::GetVariable);
  CallMethodOn(a, "Key", "addListener", 1).Op(op::Pop);
  Make(6);
  Run(a);
  // Set after the script has run, so the handler must read the code when it is called, not when it
  // is registered.
  host.lastKey = 32;
  vm->Broadcast("Key", "onKeyDown");
  EXPECT_THAT(host.traces, ElementsAre("down 32"));
}

TEST_F(Avm1Test, MovieClipMethodsAndProperties) {
  FakeClip* clip = host.root.Add("clip", 9);
  clip->Label("end", 9);
  Asm a;
  a.Push({"end"});
  CallMethodOn(a, "clip", "gotoAndStop", 1).Op(op::Pop);
  a.Push({"clip"}).Op(op::GetVariable).Push({"_x", 12.0}).Op(op::SetMember);
  a.Push({"clip"}).Op(op::GetVariable).Push({"_x"}).Op(op::GetMember).Op(op::Trace);
  a.Push({"clip"}).Op(op::GetVariable).Push({"_currentframe"}).Op(op::GetMember).Op(op::Trace);
  a.Push({"clip"}).Op(op::GetVariable).Push({"_target"}).Op(op::GetMember).Op(op::Trace);
  a.Push({"clip"}).Op(op::GetVariable).Op(op::TypeOf).Op(op::Trace);
  a.Push({"b"});
  // "b" waits beneath the result as the variable name. FakeClip returns fixed bounds, whose yMax
  // is 40.
  CallMethodOn(a, "clip", "getBounds", 0).Op(op::SetVariable);
  a.TraceVar("b.yMax");
  EXPECT_THAT(Traces(a), ElementsAre("12", "9", "/clip", "movieclip", "40"));
  EXPECT_FALSE(clip->IsPlaying());
}

TEST_F(Avm1Test, IntervalsFireWhenDue) {
  Asm cb;
  cb.Push({"tick"}).Op(op::Trace);
  Asm a;
  a.Push({"id"}).Push({100.0}).DefineFunction("", {}, cb);
  CallFn(a, "setInterval", 2).Op(op::SetVariable);
  Make(6);
  Run(a);
  // With a period of 100, nothing is due at 50, the first tick comes at 100, 150 is too early and
  // 200 brings the second.
  vm->RunIntervals(50);
  EXPECT_TRUE(host.traces.empty());
  vm->RunIntervals(100);
  vm->RunIntervals(150);
  vm->RunIntervals(200);
  EXPECT_THAT(host.traces, ElementsAre("tick", "tick"));
}

TEST_F(Avm1Test, GarbageIsCollectedButLiveObjectsStay) {
  // Cycles between objects no longer reachable go away; timeline variables stay.
  Asm a;
  a.Push({"keep", "v", "kept", Int{1}}).Op(op::InitObject).Op(op::SetVariable);
  for (int i = 0; i < 200; ++i) {
    // StoreRegister leaves the object on the stack, so Pop is needed. Each pass overwrites
    // register 1, cutting off the previous object, which is then referred to only by its own self
    // member.
    a.Push({Int{0}}).Op(op::InitObject).StoreRegister(1).Op(op::Pop);
    a.Push({Reg{1}, "self", Reg{1}}).Op(op::SetMember);
  }
  Make(6);
  Run(a);
  std::size_t before = vm->GetHeap().Size();
  vm->CollectGarbage();
  // The bound of 150 is below the 200 cycles made, leaving room for survivors such as the last
  // object, which register 1 may still hold.
  EXPECT_LT(vm->GetHeap().Size() + 150, before);
  EXPECT_EQ(vm->GetVariable("keep.v", &host.root), std::optional<std::string>("kept"));
}

}  // namespace
}  // namespace kestrun::avm1::test
