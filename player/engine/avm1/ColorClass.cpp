// The Color class: reads and sets the colour transform of the clip it was
// made for (a clip or a target path), found again on every call so a clip
// that has gone leaves the object harmless.
#include <cmath>

#include "player/engine/avm1/Vm.h"

namespace kestrun::avm1 {

namespace {

const Value& Arg(const std::vector<Value>& args, std::size_t i) {
  static const Value undefined;
  return i < args.size() ? args[i] : undefined;
}

Clip* TargetClip(Vm& vm, const Value& self) {
  Object* o = self.AsObject();
  if (!o) return nullptr;
  const Value* target = o->FindOwn(Vm::kColorTargetKey);
  if (!target) return nullptr;
  if (Object* t = target->AsObject()) return t->IsClip() ? t->clip : nullptr;
  if (target->IsUndefined() || target->IsNull()) return nullptr;
  return vm.ResolveTarget(vm.ToString(*target), vm.GetHost().Level(0));
}

// The members of a transform object, as multiplier (percent) and offset of
// red, green, blue and alpha.
const char* const kPercent[4] = {"ra", "ga", "ba", "aa"};
const char* const kOffset[4] = {"rb", "gb", "bb", "ab"};

void Def(Vm& vm, Object* o, std::string_view name, NativeFunction f) {
  o->SetOwn(name, Value(vm.NewNative(std::move(f))), kDontEnum);
}

}  // namespace

void InstallColorClass(Vm& vm) {
  Object* proto = vm.NewObject();
  Object* ctor = vm.NewNative(
      [](Vm& vm, const Value& self, std::vector<Value>& args) {
        vm.constructing_ = false;
        if (Object* o = self.AsObject()) o->SetOwn(Vm::kColorTargetKey, Arg(args, 0), kDontEnum | kDontDelete);
        return Value();
      },
      proto);
  vm.Global()->SetOwn("Color", Value(ctor), kDontEnum);

  Def(vm, proto, "setRGB", [](Vm& vm, const Value& self, std::vector<Value>& args) {
    Clip* c = TargetClip(vm, self);
    if (!c) return Value();
    std::uint32_t rgb = ToUint32(vm.ToNumber(Arg(args, 0)));
    ColorParts parts = c->GetColor();
    for (int i = 0; i < 3; ++i) {
      parts.mult[i] = 0;
      parts.add[i] = (rgb >> (16 - 8 * i)) & 0xFF;
    }
    c->SetColor(parts);
    return Value();
  });
  Def(vm, proto, "getRGB", [](Vm& vm, const Value& self, std::vector<Value>&) {
    Clip* c = TargetClip(vm, self);
    if (!c) return Value();
    ColorParts parts = c->GetColor();
    auto channel = [&](int i) { return std::int32_t(parts.add[i]); };
    return Value(double((channel(0) << 16) | (channel(1) << 8) | channel(2)));
  });
  Def(vm, proto, "setTransform", [](Vm& vm, const Value& self, std::vector<Value>& args) {
    Clip* c = TargetClip(vm, self);
    Object* t = Arg(args, 0).AsObject();
    if (!c || !t) return Value();
    ColorParts parts = c->GetColor();
    // Members the object does not have keep their values.
    for (int i = 0; i < 4; ++i) {
      Value percent = vm.GetMember(Value(t), kPercent[i]);
      if (!percent.IsUndefined()) parts.mult[i] = vm.ToNumber(percent) * 256 / 100;
      Value offset = vm.GetMember(Value(t), kOffset[i]);
      if (!offset.IsUndefined()) parts.add[i] = vm.ToNumber(offset);
    }
    c->SetColor(parts);
    return Value();
  });
  Def(vm, proto, "getTransform", [](Vm& vm, const Value& self, std::vector<Value>&) {
    Clip* c = TargetClip(vm, self);
    if (!c) return Value();
    ColorParts parts = c->GetColor();
    Object* t = vm.NewObject();
    for (int i = 0; i < 4; ++i) {
      t->SetOwn(kPercent[i], Value(parts.mult[i] * 100 / 256));
      t->SetOwn(kOffset[i], Value(parts.add[i]));
    }
    return Value(t);
  });
}

}  // namespace kestrun::avm1
