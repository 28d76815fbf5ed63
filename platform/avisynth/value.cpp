/*
 * Turns a value's type into the word scripts use for it.
 */
#include "platform/avisynth/value.h"

namespace avs {

const char* Value::TypeName() const {
  // Having no default lets the compiler warn about a Type without a case.
  switch (GetType()) {
    case Type::kVoid:
      return "void";
    case Type::kClip:
      return "clip";
    case Type::kBool:
      return "bool";
    case Type::kInt:
      return "int";
    case Type::kFloat:
      return "float";
    case Type::kString:
      return "string";
    case Type::kArray:
      return "array";
  }
  return "void";
}

}  // namespace avs
