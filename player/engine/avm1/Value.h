// Values of the action interpreter and the conversions between them.
//
// Conversions depend on the movie's version: SWF 7 turns undefined into
// "undefined" and NaN where SWF 6 and earlier give "" and 0, and SWF 7
// takes the truth of a string from its length where earlier versions convert
// it to a number first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrun::avm1 {

class Object;

enum class ValueType : std::uint8_t { Undefined, Null, Boolean, Number, String, Object };

class Value {
 public:
  Value() = default;
  Value(bool b) : type_(ValueType::Boolean), bool_(b) {}
  Value(double n) : type_(ValueType::Number), number_(n) {}
  Value(int n) : type_(ValueType::Number), number_(n) {}
  Value(std::string s) : type_(ValueType::String), string_(std::move(s)) {}
  Value(std::string_view s) : type_(ValueType::String), string_(s) {}
  Value(const char* s) : type_(ValueType::String), string_(s) {}
  Value(Object* o) : type_(o ? ValueType::Object : ValueType::Null), object_(o) {}

  static Value Null() {
    Value v;
    v.type_ = ValueType::Null;
    return v;
  }

  ValueType Type() const { return type_; }
  bool IsUndefined() const { return type_ == ValueType::Undefined; }
  bool IsNull() const { return type_ == ValueType::Null; }
  bool IsNullish() const { return type_ == ValueType::Undefined || type_ == ValueType::Null; }
  bool IsBoolean() const { return type_ == ValueType::Boolean; }
  bool IsNumber() const { return type_ == ValueType::Number; }
  bool IsString() const { return type_ == ValueType::String; }
  bool IsObject() const { return type_ == ValueType::Object; }

  bool AsBoolean() const { return bool_; }
  double AsNumber() const { return number_; }
  const std::string& AsString() const { return string_; }
  Object* AsObject() const { return type_ == ValueType::Object ? object_ : nullptr; }

 private:
  ValueType type_ = ValueType::Undefined;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  Object* object_ = nullptr;
};

// Number formatting as the player prints numbers: 15 significant digits,
// exponent form ("1e+15", "1e-6") from 1e15 up and below 1e-5.
std::string NumberToString(double n);
// Number.toString(radix) for integral values (radix 2..36).
std::string NumberToStringRadix(double n, int radix);

// String to number as the interpreter reads numbers from strings: leading
// blanks allowed (trailing ones are not), decimal with optional fraction and
// exponent; from SWF 6 on also unsigned "0x" hex and, when every digit is
// octal, a leading zero as octal. Anything else (including "" and
// "Infinity") is NaN.
double StringToNumber(std::string_view s, int version);

// ECMA ToInt32 / ToUint32, defined for every double (NaN and infinities give 0).
std::int32_t ToInt32(double n);
std::uint32_t ToUint32(double n);
// Truncation toward zero clamped into int range, for indexes and counts.
int ClampToInt(double n);

// parseInt / parseFloat of the global object. parseInt takes a radix of 2..36
// only; "0x" hex has no sign.
double ParseInt(std::string_view s, int radix, bool haveRadix);
double ParseFloat(std::string_view s);

}  // namespace kestrun::avm1
