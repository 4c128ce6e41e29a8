// The members of the control's dispatch interface as data: names, dispatch
// ids, kinds and argument types. GetIDsOfNames, Invoke and the type
// information the control hands out are all driven by this one table, so
// they cannot disagree. Portable.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrun::control {

enum class ValueType : std::uint8_t { None, Int, Bool, String, Double };

enum class MemberKind : std::uint8_t {
  Method,            // called with DISPATCH_METHOD
  ReadOnlyProperty,  // DISPATCH_PROPERTYGET only
  Property,          // DISPATCH_PROPERTYGET and DISPATCH_PROPERTYPUT
};

inline constexpr int kMaxMemberArguments = 4;

struct DispatchMember {
  std::string_view name;
  std::int32_t dispid;
  MemberKind kind;
  // Method: the result (None for none). Property: the property's type.
  ValueType result;
  // Method arguments in declaration order (properties take none to get and
  // one of type `result` to put).
  ValueType arguments[kMaxMemberArguments];
  int argumentCount;
  // Names of the arguments, for the type information.
  std::string_view argumentNames[kMaxMemberArguments];
};

// All members, in the interface's published order.
std::span<const DispatchMember> DispatchMembers();

// Case-insensitive lookup by name, as GetIDsOfNames does; nullptr when unknown.
const DispatchMember* FindMemberByName(std::string_view name);
const DispatchMember* FindMemberByDispid(std::int32_t dispid);

// The events interface: FSCommand(command, args), OnReadyStateChange(state),
// OnProgress(percent).
std::span<const DispatchMember> EventMembers();

}  // namespace kestrun::control
