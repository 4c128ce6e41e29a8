// Expressions and statements over the test assembler, so a movie's script
// reads close to the ActionScript it stands for. An E leaves one value on the
// stack; statements are plain Asm.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ActionAsm.h"

namespace kestrun::fidelity {

using avm1::test::Asm;
using avm1::test::Int;
using avm1::test::Null;
using avm1::test::PushItem;
using avm1::test::Reg;
using avm1::test::Undefined;
namespace op = avm1::test::op;

struct E {
  Asm a;
};

inline E Lit(PushItem v) {
  E e;
  e.a.Push({v});
  return e;
}
inline E Num(double v) { return Lit(v); }
inline E Str(const std::string& s) { return Lit(s); }
inline E Undef() { return Lit(Undefined{}); }
inline E NullV() { return Lit(Null{}); }
inline E Bool(bool b) { return Lit(b); }
inline E R(std::uint8_t n) { return Lit(Reg{n}); }
inline E Var(const std::string& name) {
  E e;
  e.a.Push({name}).Op(op::GetVariable);
  return e;
}
inline E Get(E obj, const std::string& member) {
  obj.a.Push({member}).Op(op::GetMember);
  return obj;
}
inline E GetE(E obj, E member) {
  obj.a.Raw(member.a.Code()).Op(op::GetMember);
  return obj;
}
// Arguments are pushed last first, then their count.
inline Asm PushArgs(const std::vector<E>& args) {
  Asm a;
  for (auto it = args.rbegin(); it != args.rend(); ++it) a.Raw(it->a.Code());
  a.Push({Int{int(args.size())}});
  return a;
}
inline E Call(E obj, const std::string& method, const std::vector<E>& args = {}) {
  E e;
  e.a = PushArgs(args);
  e.a.Raw(obj.a.Code()).Push({method}).Op(op::CallMethod);
  return e;
}
// A function value called with no name (f(), super(...)).
inline E CallValue(E fn, const std::vector<E>& args = {}) {
  E e;
  e.a = PushArgs(args);
  e.a.Raw(fn.a.Code()).Push({Undefined{}}).Op(op::CallMethod);
  return e;
}
inline E CallF(const std::string& fn, const std::vector<E>& args = {}) {
  E e;
  e.a = PushArgs(args);
  e.a.Push({fn}).Op(op::CallFunction);
  return e;
}
inline E New(const std::string& ctor, const std::vector<E>& args = {}) {
  E e;
  e.a = PushArgs(args);
  e.a.Push({ctor}).Op(op::NewObject);
  return e;
}
inline E NewM(E obj, const std::string& ctor, const std::vector<E>& args = {}) {
  E e;
  e.a = PushArgs(args);
  e.a.Raw(obj.a.Code()).Push({ctor}).Op(op::NewMethod);
  return e;
}
inline E Arr(const std::vector<E>& items) {
  E e;
  e.a = PushArgs(items);
  e.a.Op(op::InitArray);
  return e;
}
inline E Obj(const std::vector<std::pair<std::string, E>>& fields) {
  E e;
  for (auto& [k, v] : fields) e.a.Push({k}).Raw(v.a.Code());
  e.a.Push({Int{int(fields.size())}}).Op(op::InitObject);
  return e;
}
inline E Bin(std::uint8_t code, E x, E y) {
  x.a.Raw(y.a.Code()).Op(code);
  return x;
}
inline E Un(std::uint8_t code, E x) {
  x.a.Op(code);
  return x;
}
inline E Add(E x, E y) { return Bin(op::Add2, std::move(x), std::move(y)); }
inline E Fn(const std::vector<std::string>& params, const Asm& body) {
  E e;
  e.a.DefineFunction("", params, body);
  return e;
}
// DefineFunction2 with the given flags; parameters in registers 1.. when asked.
inline E Fn2(std::uint8_t registers, std::uint16_t flags, const std::vector<std::pair<std::uint8_t, std::string>>& params,
             const Asm& body) {
  E e;
  e.a.DefineFunction2("", registers, flags, params, body);
  return e;
}

// Statements.
inline Asm SetV(const std::string& name, E v) {
  Asm a;
  a.Push({name}).Raw(v.a.Code()).Op(op::SetVariable);
  return a;
}
inline Asm Local(const std::string& name, E v) {
  Asm a;
  a.Push({name}).Raw(v.a.Code()).Op(op::DefineLocal);
  return a;
}
inline Asm SetM(E obj, const std::string& member, E v) {
  Asm a;
  a.Raw(obj.a.Code()).Push({member}).Raw(v.a.Code()).Op(op::SetMember);
  return a;
}
inline Asm Do(E e) {
  e.a.Op(op::Pop);
  return e.a;
}
inline Asm Ret(E e) {
  e.a.Op(op::Return);
  return e.a;
}
inline Asm Throw(E e) {
  e.a.Op(op::Throw);
  return e.a;
}
// fscommand(label, value): the line "FSCOMMAND<TAB>label<TAB>value".
inline Asm Report(const std::string& label, E value) {
  Asm a;
  a.Push({"FSCommand:" + label}).Raw(value.a.Code()).GetUrl2(0);
  return a;
}
inline Asm Trace(E v) {
  v.a.Op(op::Trace);
  return v.a;
}
inline Asm Seq(std::initializer_list<Asm> parts) {
  Asm a;
  for (const Asm& p : parts) a.Raw(p.Code());
  return a;
}

}  // namespace kestrun::fidelity
