// Script objects: plain objects, arrays, functions, clip wrappers and the
// boxed primitives, with their properties in insertion order. All objects
// live in a Heap that frees them by mark and sweep between scripts, so cycles
// between objects (common in movie code) cost nothing at exit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "player/engine/avm1/Value.h"

namespace kestrun::avm1 {

class Clip;
class Vm;

enum class ObjectKind : std::uint8_t { Plain, Array, Function, Clip, Boolean, Number, String, Date };

// kAccessor: the value is a holder whose elements are the getter and the
// setter given to addProperty.
enum PropertyFlag : std::uint8_t { kDontEnum = 1, kDontDelete = 2, kReadOnly = 4, kAccessor = 8 };

// A built-in function. `self` is the value the function was called on
// (undefined for a plain call).
using NativeFunction = std::function<Value(Vm& vm, const Value& self, std::vector<Value>& args)>;

// A function defined by DefineFunction or DefineFunction2.
struct FunctionCode {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string name;
  std::vector<std::string> params;
  std::vector<std::uint8_t> paramRegisters;  // DefineFunction2: 0 = not in a register
  bool isFunction2 = false;
  std::uint8_t registerCount = 0;
  std::uint16_t flags = 0;                 // DefineFunction2 preload/suppress flags
  std::vector<std::string> constants;      // constant pool in force where it was defined
  std::vector<Object*> scope;              // enclosing activations and with-objects
  Object* timeline = nullptr;              // clip object of the defining timeline
};

class Object {
 public:
  Object(ObjectKind kind, bool caseSensitive) : kind_(kind), caseSensitive_(caseSensitive) {}

  ObjectKind Kind() const { return kind_; }
  bool IsArray() const { return kind_ == ObjectKind::Array; }
  bool IsFunction() const { return kind_ == ObjectKind::Function; }
  bool IsClip() const { return kind_ == ObjectKind::Clip; }

  Object* proto = nullptr;  // __proto__

  // Own properties (array elements and special members are the Vm's business).
  const Value* FindOwn(std::string_view name) const;
  const Value* FindOwn(std::string_view name, std::uint8_t& flags) const;
  std::uint8_t FlagsOf(std::string_view name) const;
  // Sets or adds; a read-only property keeps its value. Returns false when refused.
  bool SetOwn(std::string_view name, Value value, std::uint8_t flags = 0);
  bool DeleteOwn(std::string_view name);
  // Sets then clears flag bits of an own property; false when there is none.
  bool ChangeFlags(std::string_view name, std::uint8_t set, std::uint8_t clear);
  // Names in enumeration order (most recently added first, as the player enumerates).
  std::vector<std::string> OwnKeys(bool enumerableOnly) const;
  std::size_t PropertyCount() const { return index_.size(); }

  // Array storage.
  std::vector<Value> elements;
  // Function storage.
  std::shared_ptr<FunctionCode> code;
  NativeFunction native;
  // Clip wrapper: the display object, null once it has been removed.
  Clip* clip = nullptr;
  // Boxed primitive (Boolean, Number, String objects); a Date's time value;
  // a super object's this.
  Value primitive;
  // A super object: the home of the method it was made for (lookups start at
  // its own proto, the home's).
  Object* superOf = nullptr;
  // A class prototype: the interfaces (constructors) its class implements.
  std::vector<Object*> interfaces;
  // watch(): property name (as the object keys it) -> holder of the
  // function and its user data, or null when nothing is watched.
  std::unique_ptr<std::unordered_map<std::string, Value>> watchers;
  std::string KeyOf(std::string_view name) const { return Key(name); }

  // Garbage collection.
  bool marked = false;
  void ForEachReference(const std::function<void(Object*)>& visit) const;

 private:
  struct Entry {
    std::string name;
    Value value;
    std::uint8_t flags = 0;
    bool live = true;
  };
  // Hash and equality over string_view, so lookups need no temporary string.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  using Index = std::unordered_map<std::string, std::size_t, KeyHash, KeyEqual>;
  std::string Key(std::string_view name) const;
  Index::const_iterator Lookup(std::string_view name) const;
  void Compact();

  ObjectKind kind_;
  bool caseSensitive_;
  std::vector<Entry> entries_;
  Index index_;
};

class Heap {
 public:
  explicit Heap(bool caseSensitive) : caseSensitive_(caseSensitive) {}
  Object* New(ObjectKind kind, Object* proto = nullptr);
  // Frees every object not reachable from the roots.
  void Collect(const std::vector<Object*>& roots);
  std::size_t Size() const { return objects_.size(); }
  std::size_t AllocatedSinceCollect() const { return allocatedSinceCollect_; }

 private:
  bool caseSensitive_;
  std::vector<std::unique_ptr<Object>> objects_;
  std::size_t allocatedSinceCollect_ = 0;
};

}  // namespace kestrun::avm1
