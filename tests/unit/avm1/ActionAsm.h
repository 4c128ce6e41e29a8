// A small AVM1 assembler for tests: named operations, pushes of every type,
// labels for jumps, function definitions with bodies.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kestrun::avm1::test {

namespace op {
// Codes below 0x80 are a single byte and go out through Op. Call has the high bit set, so in the
// SWF format a 16-bit length follows it: emit it with WithData and empty data.
enum : std::uint8_t {
  NextFrame = 0x04, PrevFrame = 0x05, Play = 0x06, Stop = 0x07, Add = 0x0A, Subtract = 0x0B, Multiply = 0x0C,
  Divide = 0x0D, Equals = 0x0E, Less = 0x0F, And = 0x10, Or = 0x11, Not = 0x12, StringEquals = 0x13,
  StringLength = 0x14, StringExtract = 0x15, Pop = 0x17, ToInteger = 0x18, GetVariable = 0x1C, SetVariable = 0x1D,
  SetTarget2 = 0x20, StringAdd = 0x21, GetProperty = 0x22, SetProperty = 0x23, CloneSprite = 0x24,
  RemoveSprite = 0x25, Trace = 0x26, StartDrag = 0x27, EndDrag = 0x28, StringLess = 0x29, Throw = 0x2A,
  RandomNumber = 0x30, MBStringLength = 0x31, CharToAscii = 0x32, AsciiToChar = 0x33, GetTime = 0x34,
  MBStringExtract = 0x35, MBCharToAscii = 0x36, MBAsciiToChar = 0x37, Delete = 0x3A, Delete2 = 0x3B,
  DefineLocal = 0x3C, CallFunction = 0x3D, Return = 0x3E, Modulo = 0x3F, NewObject = 0x40, DefineLocal2 = 0x41,
  InitArray = 0x42, InitObject = 0x43, TypeOf = 0x44, TargetPath = 0x45, Enumerate = 0x46, Add2 = 0x47,
  Less2 = 0x48, Equals2 = 0x49, ToNumber = 0x4A, ToString = 0x4B, PushDuplicate = 0x4C, StackSwap = 0x4D,
  GetMember = 0x4E, SetMember = 0x4F, Increment = 0x50, Decrement = 0x51, CallMethod = 0x52, NewMethod = 0x53,
  InstanceOf = 0x54, Enumerate2 = 0x55, BitAnd = 0x60, BitOr = 0x61, BitXor = 0x62, BitLShift = 0x63,
  BitRShift = 0x64, BitURShift = 0x65, StrictEquals = 0x66, Greater = 0x67, StringGreater = 0x68, Extends = 0x69,
  Call = 0x9E,
};
}

struct Null {};
struct Undefined {};
// Reg, Const and Int wrap bare numbers so that the alternative held by PushItem, not the value,
// decides the tag Push writes; 5 as a register, a pool index and an integer are three encodings.
struct Reg {
  std::uint8_t n;
};
struct Const {
  std::uint16_t n;
};
struct Int {
  std::int32_t v;
};
using PushItem = std::variant<std::string, const char*, double, Int, bool, Null, Undefined, Reg, Const>;

// Builds bytecode by appending to bytes_; the emitting calls return *this so they chain. Jumps to
// labels are written with a zero offset and noted in fixups_, then patched in a copy by Code().
// Function, with and try bodies are separate Asm objects whose finished code is copied in, so
// their labels are private to them: a jump in a body cannot reach a label outside it.
class Asm {
 public:
  Asm& Op(std::uint8_t code) {
    bytes_.push_back(code);
    return *this;
  }
  Asm& Raw(const std::vector<std::uint8_t>& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // Record layout: code, 16-bit length with the low byte first, data. A length of 300 is written
  // 2C 01; it cannot express more than 65535.
  Asm& WithData(std::uint8_t code, const std::vector<std::uint8_t>& data) {
    bytes_.push_back(code);
    bytes_.push_back(std::uint8_t(data.size()));
    bytes_.push_back(std::uint8_t(data.size() >> 8));
    return Raw(data);
  }
  // Packs the items into a single push record, each as a type tag and its payload. They are pushed
  // in list order, so the last one ends on top of the stack.
  Asm& Push(std::initializer_list<PushItem> items) {
    std::vector<std::uint8_t> d;
    for (const PushItem& item : items) {
      if (auto* s = std::get_if<std::string>(&item)) Str(d, *s);
      else if (auto* c = std::get_if<const char*>(&item)) Str(d, *c);
      else if (auto* n = std::get_if<double>(&item)) {
        d.push_back(6);
        std::uint64_t bits;
        std::memcpy(&bits, n, 8);
        // The high half goes first though each half is little-endian: 1.0 (3FF00000 00000000)
        // becomes 00 00 F0 3F 00 00 00 00.
        U32(d, std::uint32_t(bits >> 32));
        U32(d, std::uint32_t(bits));
      } else if (auto* i = std::get_if<Int>(&item)) {
        d.push_back(7);
        U32(d, std::uint32_t(i->v));
      } else if (auto* b = std::get_if<bool>(&item)) {
        d.push_back(5);
        d.push_back(*b ? 1 : 0);
      } else if (std::holds_alternative<Null>(item)) {
        d.push_back(2);
      } else if (std::holds_alternative<Undefined>(item)) {
        d.push_back(3);
      } else if (auto* r = std::get_if<Reg>(&item)) {
        d.push_back(4);
        d.push_back(r->n);
      } else if (auto* k = std::get_if<Const>(&item)) {
        // Tag 8 carries a one-byte pool index and tag 9 a two-byte one: 255 becomes 08 FF, 256
        // becomes 09 00 01.
        if (k->n < 256) {
          d.push_back(8);
          d.push_back(std::uint8_t(k->n));
        } else {
          d.push_back(9);
          d.push_back(std::uint8_t(k->n));
          d.push_back(std::uint8_t(k->n >> 8));
        }
      }
    }
    return WithData(0x96, d);
  }
  // name = value on the current timeline
  Asm& Set(const std::string& name, PushItem value) {
    // SetVariable takes the value from the top and the name beneath it, so the name must be pushed
    // first.
    Push({name});
    Push({value});
    return Op(op::SetVariable);
  }
  Asm& TraceVar(const std::string& name) { return Push({name}).Op(op::GetVariable).Op(op::Trace); }
  Asm& ConstantPool(const std::vector<std::string>& pool) {
    std::vector<std::uint8_t> d;
    d.push_back(std::uint8_t(pool.size()));
    d.push_back(std::uint8_t(pool.size() >> 8));
    for (auto& s : pool) Chars(d, s);
    return WithData(0x88, d);
  }
  Asm& GotoFrame(int frame0) { return WithData(0x81, {std::uint8_t(frame0), std::uint8_t(frame0 >> 8)}); }
  Asm& GotoLabel(const std::string& label) {
    std::vector<std::uint8_t> d;
    Chars(d, label);
    return WithData(0x8C, d);
  }
  Asm& GotoFrame2(bool play) { return WithData(0x9F, {std::uint8_t(play ? 1 : 0)}); }
  Asm& GetUrl(const std::string& url, const std::string& target) {
    std::vector<std::uint8_t> d;
    Chars(d, url);
    Chars(d, target);
    return WithData(0x83, d);
  }
  Asm& GetUrl2(std::uint8_t flags) { return WithData(0x9A, {flags}); }
  Asm& SetTarget(const std::string& target) {
    std::vector<std::uint8_t> d;
    Chars(d, target);
    return WithData(0x8B, d);
  }
  Asm& StoreRegister(std::uint8_t r) { return WithData(0x87, {r}); }
  // skip counts actions, not bytes, passed over while the frame is not yet loaded.
  Asm& WaitForFrame(int frame0, int skip) {
    return WithData(0x8A, {std::uint8_t(frame0), std::uint8_t(frame0 >> 8), std::uint8_t(skip)});
  }
  Asm& Jump(const std::string& label) { return Branch(0x99, label); }
  // A jump by a byte offset from the end of the jump, for targets outside this fragment.
  Asm& JumpBy(int offset) { return WithData(0x99, {std::uint8_t(offset), std::uint8_t(offset >> 8)}); }
  std::size_t Size() const { return bytes_.size(); }
  Asm& If(const std::string& label) { return Branch(0x9D, label); }
  Asm& Label(const std::string& name) {
    // Looked up only in Code(), so a label may come after the jumps to it. Reusing a name moves
    // the label for every jump to it in this Asm, earlier ones included.
    labels_[name] = bytes_.size();
    return *this;
  }
  Asm& DefineFunction(const std::string& name, const std::vector<std::string>& params, const Asm& body) {
    std::vector<std::uint8_t> d;
    Chars(d, name);
    d.push_back(std::uint8_t(params.size()));
    d.push_back(std::uint8_t(params.size() >> 8));
    for (auto& p : params) Chars(d, p);
    std::vector<std::uint8_t> code = body.Code();
    d.push_back(std::uint8_t(code.size()));
    d.push_back(std::uint8_t(code.size() >> 8));
    // The record length covers only the header up to the code size. The body follows outside the
    // record and is measured by that size field alone, so it must not be added to d.
    WithData(0x9B, d);
    return Raw(code);
  }
  // params: (register or 0, name)
  Asm& DefineFunction2(const std::string& name, std::uint8_t registers, std::uint16_t flags,
                       const std::vector<std::pair<std::uint8_t, std::string>>& params, const Asm& body) {
    std::vector<std::uint8_t> d;
    Chars(d, name);
    d.push_back(std::uint8_t(params.size()));
    d.push_back(std::uint8_t(params.size() >> 8));
    d.push_back(registers);
    d.push_back(std::uint8_t(flags));
    d.push_back(std::uint8_t(flags >> 8));
    for (auto& [r, p] : params) {
      d.push_back(r);
      Chars(d, p);
    }
    std::vector<std::uint8_t> code = body.Code();
    d.push_back(std::uint8_t(code.size()));
    d.push_back(std::uint8_t(code.size() >> 8));
    WithData(0x8E, d);
    return Raw(code);
  }
  Asm& With(const Asm& body) {
    std::vector<std::uint8_t> code = body.Code();
    WithData(0x94, {std::uint8_t(code.size()), std::uint8_t(code.size() >> 8)});
    return Raw(code);
  }
  // try { tryBody } catch (name) { catchBody }
  Asm& TryCatch(const Asm& tryBody, const std::string& name, const Asm& catchBody) {
    std::vector<std::uint8_t> t = tryBody.Code(), c = catchBody.Code();
    std::vector<std::uint8_t> d = {1};  // has catch, name
    auto u16 = [&](std::size_t v) {
      d.push_back(std::uint8_t(v));
      d.push_back(std::uint8_t(v >> 8));
    };
    u16(t.size());
    u16(c.size());
    u16(0);
    Chars(d, name);
    WithData(0x8F, d);
    Raw(t);
    return Raw(c);
  }

  // try { tryBody } [catch (name | register) { catchBody }] [finally { finallyBody }]; an empty
  // name with catchRegister 0 and no catch body means no catch block.
  Asm& Try(const Asm& tryBody, const std::string& catchName, const Asm* catchBody, const Asm* finallyBody,
           std::uint8_t catchRegister = 0) {
    std::vector<std::uint8_t> t = tryBody.Code(), c, f;
    if (catchBody) c = catchBody->Code();
    if (finallyBody) f = finallyBody->Code();
    // Bit 0 is catch, bit 1 finally, bit 2 a register instead of a name for the caught value:
    // catch plus finally with register 3 gives 7.
    std::uint8_t flags = std::uint8_t((catchBody ? 1 : 0) | (finallyBody ? 2 : 0) | (catchRegister ? 4 : 0));
    std::vector<std::uint8_t> d = {flags};
    auto u16 = [&](std::size_t v) {
      d.push_back(std::uint8_t(v));
      d.push_back(std::uint8_t(v >> 8));
    };
    u16(t.size());
    u16(c.size());
    u16(f.size());
    // A register is one byte and a name is zero-terminated text; flag 4 tells the reader which of
    // the two follows. Without a catch an empty name still fills the field.
    if (catchRegister) d.push_back(catchRegister);
    else Chars(d, catchName);
    WithData(0x8F, d);
    Raw(t);
    Raw(c);
    return Raw(f);
  }

  // Code without the closing ActionEnd (for bodies), labels resolved.
  std::vector<std::uint8_t> Code() const {
    std::vector<std::uint8_t> out = bytes_;
    for (auto& [pos, label] : fixups_) {
      auto it = labels_.find(label);
      // A label that was never set resolves to the end of this code, so a jump to it leaves the
      // block.
      long target = it == labels_.end() ? long(out.size()) : long(it->second);
      // Offsets count from the end of the jump, two bytes past pos, and must fit 16 signed bits. A
      // jump at 0 has pos 3, so a label at 12 gives 7 and one at 0 gives -5, stored as FB FF.
      long offset = target - long(pos + 2);
      out[pos] = std::uint8_t(offset);
      out[pos + 1] = std::uint8_t(offset >> 8);
    }
    return out;
  }
  std::vector<std::uint8_t> Bytes() const {
    auto out = Code();
    // The zero byte ends the action list, so only a complete block may carry it; inside a body it
    // would cut off what follows.
    out.push_back(0);
    return out;
  }

 private:
  static void U32(std::vector<std::uint8_t>& d, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(std::uint8_t(v >> (8 * i)));
  }
  static void Chars(std::vector<std::uint8_t>& d, const std::string& s) {
    d.insert(d.end(), s.begin(), s.end());
    d.push_back(0);
  }
  static void Str(std::vector<std::uint8_t>& d, const std::string& s) {
    d.push_back(0);
    Chars(d, s);
  }
  Asm& Branch(std::uint8_t code, const std::string& label) {
    WithData(code, {0, 0});
    // The two placeholder bytes are the last ones written, so they start at size - 2.
    fixups_.emplace_back(bytes_.size() - 2, label);
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
  std::map<std::string, std::size_t> labels_;
  std::vector<std::pair<std::size_t, std::string>> fixups_;
};

}  // namespace kestrun::avm1::test
