/*
 * Fits a call's arguments to a function's parameter list, giving one value per parameter.
 * Positional arguments are bound first, named ones fill parameters not yet taken, and a last pass
 * settles what was not given. The filled flags link the three steps. On a mismatch the result is
 * false and bound may be partly written.
 */
#include "platform/avisynth/argument_matcher.h"

#include <strings.h>

namespace avs {

namespace {

bool TypeFits(char type, const Value& v, bool int_to_float) {
  switch (type) {
    case 'c':
      return v.IsClip();
    case 'i':
      return v.IsInt();
    case 'f':
      return v.IsFloat() || (int_to_float && v.IsInt());
    case 'b':
      return v.IsBool();
    case 's':
      return v.IsString();
    default:
      // Other type letters, '.' among them, accept anything but an array.
      return !v.IsArray();
  }
}

Value Converted(char type, const Value& v) {
  // An integer gets here for an 'f' only after TypeFits allowed it; 5 is then bound as 5.0.
  if (type == 'f' && v.IsInt()) {
    return Value(static_cast<double>(v.AsInt()));
  }
  return v;
}

// Fills parameters from the positional arguments; the index of the first parameter left over,
// or -1 when they do not fit.
int BindPositional(const std::vector<Parameter>& parameters, const ValueArray& positional,
                   bool int_to_float, ValueArray* bound, std::vector<bool>* filled) {
  size_t a = 0;
  size_t p = 0;
  for (; p < parameters.size() && a < positional.size(); ++p) {
    const Parameter& param = parameters[p];
    if (param.repeat != 0) {
      ValueArray values;
      // Takes as many fitting values as it can. For an integer list followed by a string, the
      // arguments 1, 2, "x" bind an array of 1 and 2, and "x" goes to the next parameter.
      while (a < positional.size() && !positional[a].IsVoid() &&
             TypeFits(param.type, positional[a], int_to_float)) {
        values.push_back(Converted(param.type, positional[a++]));
      }
      if (values.empty() && param.repeat == '+') {
        return -1;
      }
      (*bound)[p] = Value(std::move(values));
    } else {
      const Value& v = positional[a++];
      if (v.IsVoid()) {
        // An undefined value passed on counts as not given.
        if (!param.optional && param.type != '.') {
          return -1;
        }
      } else if (!TypeFits(param.type, v, int_to_float)) {
        return -1;
      } else {
        (*bound)[p] = Converted(param.type, v);
      }
    }
    (*filled)[p] = true;
  }
  // Arguments left over after the last parameter make the call a mismatch.
  return a < positional.size() ? -1 : static_cast<int>(p);
}

}  // namespace

bool MatchArguments(const std::vector<Parameter>& parameters, const ValueArray& positional,
                    const NamedArguments& named, bool int_to_float, ValueArray* bound) {
  bound->assign(parameters.size(), Value());
  std::vector<bool> filled(parameters.size(), false);
  if (BindPositional(parameters, positional, int_to_float, bound, &filled) < 0) {
    return false;
  }
  for (const auto& [name, value] : named) {
    size_t p = 0;
    // Only optional parameters can be given by name, and upper and lower case are treated alike.
    while (p < parameters.size() &&
           !(parameters[p].optional && strcasecmp(parameters[p].name.c_str(), name.c_str()) == 0)) {
      ++p;
    }
    // Refuses an unknown name, a name given twice, and a name for a parameter that already has a
    // positional argument, even an undefined one.
    if (p == parameters.size() || filled[p]) {
      return false;
    }
    if (!value.IsVoid()) {
      if (parameters[p].repeat != 0 || !TypeFits(parameters[p].type, value, int_to_float)) {
        return false;
      }
      (*bound)[p] = Converted(parameters[p].type, value);
    }
    filled[p] = true;
  }
  for (size_t p = 0; p < parameters.size(); ++p) {
    const Parameter& param = parameters[p];
    // A '*' list that got no arguments becomes an empty array, so it is not left undefined.
    if (param.repeat == '*' && (*bound)[p].IsVoid()) {
      (*bound)[p] = Value(ValueArray{});
    } else if (!filled[p] && !param.optional) {
      return false;
    }
  }
  return true;
}

}  // namespace avs
