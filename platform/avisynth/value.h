// A script value: void (undefined), clip, bool, int, float, string, or an array (the values of a
// repeating parameter such as "s+").
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/avisynth/clip.h"

namespace avs {

class Value;
using ValueArray = std::vector<Value>;

class Value {
 public:
  enum class Type { kVoid, kClip, kBool, kInt, kFloat, kString, kArray };

  Value() = default;
  Value(PClip clip) : data_(std::move(clip)) {}
  template <class T>
  requires std::is_base_of_v<Clip, T> Value(std::shared_ptr<T> clip)
      : data_(PClip(std::move(clip))) {}
  Value(bool b) : data_(b) {}
  Value(int i) : data_(i) {}
  Value(double f) : data_(f) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(ValueArray array) : data_(std::make_shared<const ValueArray>(std::move(array))) {}

  Type GetType() const { return static_cast<Type>(data_.index()); }
  bool IsVoid() const { return GetType() == Type::kVoid; }
  bool Defined() const { return !IsVoid(); }
  bool IsClip() const { return GetType() == Type::kClip; }
  bool IsBool() const { return GetType() == Type::kBool; }
  bool IsInt() const { return GetType() == Type::kInt; }
  bool IsFloat() const { return GetType() == Type::kFloat; }  // a float value, not an int
  bool IsNumber() const { return IsInt() || IsFloat(); }
  bool IsString() const { return GetType() == Type::kString; }
  bool IsArray() const { return GetType() == Type::kArray; }

  // Each needs the matching type (AsFloat also takes an int); a wrong type is a programming fault.
  const PClip& AsClip() const { return std::get<PClip>(data_); }
  bool AsBool() const { return std::get<bool>(data_); }
  int AsInt() const { return std::get<int>(data_); }
  double AsFloat() const { return IsInt() ? std::get<int>(data_) : std::get<double>(data_); }
  const std::string& AsString() const { return std::get<std::string>(data_); }
  const ValueArray& AsArray() const { return *std::get<std::shared_ptr<const ValueArray>>(data_); }

  // The value, or `fallback` when void.
  PClip ClipOr(PClip fallback) const { return IsVoid() ? fallback : AsClip(); }
  bool BoolOr(bool fallback) const { return IsVoid() ? fallback : AsBool(); }
  int IntOr(int fallback) const { return IsVoid() ? fallback : AsInt(); }
  double FloatOr(double fallback) const { return IsVoid() ? fallback : AsFloat(); }
  std::string StringOr(const std::string& fallback) const {
    return IsVoid() ? fallback : AsString();
  }

  // Script type word: "clip", "bool", "int", "float", "string", "array", "void".
  const char* TypeName() const;

 private:
  std::variant<std::monostate, PClip, bool, int, double, std::string,
               std::shared_ptr<const ValueArray>>
      data_;
};

}  // namespace avs
