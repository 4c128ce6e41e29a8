// Interpreter throughput: a counting loop (variables, arithmetic, jumps) and
// a loop of function calls with object member access.
#include <benchmark/benchmark.h>

#include "ActionAsm.h"
#include "FakeClip.h"

using namespace kestrun::avm1;
using namespace kestrun::avm1::test;

namespace {

Asm CountingLoop(int n) {
  Asm a;
  a.Set("i", 0.0).Set("sum", 0.0);
  a.Label("top").Push({"i"}).Op(op::GetVariable).Push({double(n)}).Op(op::Less2).Op(op::Not).If("done");
  a.Push({"sum", "sum"}).Op(op::GetVariable).Push({"i"}).Op(op::GetVariable).Op(op::Add2).Op(op::SetVariable);
  a.Push({"i", "i"}).Op(op::GetVariable).Op(op::Increment).Op(op::SetVariable).Jump("top");
  a.Label("done");
  return a;
}

Asm CallLoop(int n) {
  // function f(o) { return o.v + 1; }  o = {v: 0}; for (...) o.v = f(o);
  Asm body;
  body.Push({"o"}).Op(op::GetVariable).Push({"v"}).Op(op::GetMember).Push({1.0}).Op(op::Add2).Op(op::Return);
  Asm a;
  a.DefineFunction("f", {"o"}, body);
  a.Push({"o", "v", 0.0, Int{1}}).Op(op::InitObject).Op(op::SetVariable).Set("i", 0.0);
  a.Label("top").Push({"i"}).Op(op::GetVariable).Push({double(n)}).Op(op::Less2).Op(op::Not).If("done");
  a.Push({"o"}).Op(op::GetVariable).Push({"v"}).Push({"o"}).Op(op::GetVariable).Push({Int{1}, "f"});
  a.Op(op::CallFunction).Op(op::SetMember);
  a.Push({"i", "i"}).Op(op::GetVariable).Op(op::Increment).Op(op::SetVariable).Jump("top");
  a.Label("done");
  return a;
}

void Run(benchmark::State& state, const Asm& code, int actionsPerIteration) {
  FakeHost host;
  Vm vm(6, host);
  ActionCode block = ActionCode::FromBytes(code.Bytes());
  for (auto _ : state) {
    vm.BeginFrame(100'000'000);
    vm.Run(block, &host.root);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * actionsPerIteration);
}

void BM_CountingLoop(benchmark::State& state) { Run(state, CountingLoop(int(state.range(0))), 16); }
void BM_FunctionCalls(benchmark::State& state) { Run(state, CallLoop(int(state.range(0))), 24); }

}  // namespace

BENCHMARK(BM_CountingLoop)->Arg(10000);
BENCHMARK(BM_FunctionCalls)->Arg(10000);
BENCHMARK_MAIN();
