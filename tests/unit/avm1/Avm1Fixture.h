#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "ActionAsm.h"
#include "FakeClip.h"

namespace kestrun::avm1::test {

class Avm1Test : public ::testing::Test {
 protected:
  FakeHost host;
  std::unique_ptr<Vm> vm;

  Vm& Make(int version) {
    vm = std::make_unique<Vm>(version, host);
    return *vm;
  }
  RunOutcome Run(const Asm& code, Clip* clip = nullptr) {
    if (!vm) Make(6);
    return vm->Run(ActionCode::FromBytes(code.Bytes()), clip ? clip : &host.root);
  }
  // Runs the code and returns what it traced, one line per trace.
  std::vector<std::string> Traces(const Asm& code, int version = 6) {
    Make(version);
    host.traces.clear();
    Run(code);
    return host.traces;
  }
  std::string Trace1(const Asm& code, int version = 6) {
    auto t = Traces(code, version);
    return t.empty() ? std::string("<none>") : t.back();
  }
};

// Calls a global function: args must already be on the stack, last first.
inline Asm& CallFn(Asm& a, const std::string& name, int argc) {
  return a.Push({Int{argc}, name}).Op(op::CallFunction);
}
// Calls obj.method where obj is a variable: args already pushed, last first.
inline Asm& CallMethodOn(Asm& a, const std::string& objVar, const std::string& method, int argc) {
  a.Push({Int{argc}, objVar}).Op(op::GetVariable).Push({method});
  return a.Op(op::CallMethod);
}

}  // namespace kestrun::avm1::test
