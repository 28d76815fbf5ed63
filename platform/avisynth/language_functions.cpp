// The language's helper functions, and the calls found at the top of real scripts that have
// nothing to do here (plugin loading, memory and threading settings) and are accepted as no-ops.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/avisynth/core_functions.h"
#include "platform/avisynth/error.h"
#include "platform/avisynth/interpreter.h"

namespace avs {

namespace {

// Import, Eval and ScriptName are declared by Interpreter without override, so functions that need
// them cast down here. The reference form of dynamic_cast throws std::bad_cast for any other kind
// of Environment.
Interpreter& AsInterpreter(Environment& env) {
  return dynamic_cast<Interpreter&>(env);
}

// A float result that must fit an int, as Round/Floor/Ceil/Int give it.
int ToInt(double v, const char* function, Environment& env) {
  // The test is negated so that NaN, which fails both comparisons, is refused too. The upper bound
  // is exclusive because 2147483648 is one past the largest int. Casting a double outside this
  // range would be undefined behaviour, so the check must come before the cast.
  if (!(v >= -2147483648.0 && v < 2147483648.0)) {
    env.ThrowError(std::string(function) + ": value out of the int range");
  }
  return static_cast<int>(v);
}

// True for a printf format with exactly one floating-point conversion and nothing unsafe.
bool IsFloatFormat(const std::string& fmt) {
  int conversions = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      continue;
    }
    // "%%" prints a percent sign and takes no argument, so both characters are skipped uncounted:
    // "%.1f%%" still has one conversion.
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      ++i;
      continue;
    }
    ++i;
    // A leading zero is taken as a flag here, so it does not count towards the digit limit below.
    while (i < fmt.size() && std::strchr("-+ #0", fmt[i]) != nullptr) {
      ++i;
    }
    size_t digits = 0;
    while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) {
      ++i;
      ++digits;
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) {
        ++i;
        ++digits;
      }
    }
    // Width and precision digits share one limit of four: "%08.3f" uses two, while "%10.123f" uses
    // five and is refused. A `*`, a length modifier such as `l`, or a conversion such as `s` is
    // refused as well, since snprintf is handed one double and nothing else.
    if (digits > 4 || i >= fmt.size() || std::strchr("eEfFgG", fmt[i]) == nullptr) {
      return false;
    }
    ++conversions;
  }
  return conversions == 1;
}

// The format must have passed IsFloatFormat or be a literal, as it goes straight to snprintf.
// Results longer than 511 characters are cut to fit the buffer, which is always terminated.
std::string FormatFloat(double v, const char* fmt) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, fmt, v);
  return buffer;
}

// With a format, an int is printed through AsFloat as well, so String(5, "%.2f") gives "5.00".
// Without one, the type picks the text: a float gets six decimals (1.5 becomes "1.500000"), and
// types with no case of their own give an empty string rather than an error.
Value StringOf(const Arguments& a, Environment& env) {
  const Value& v = a[0];
  if (!a[1].IsVoid()) {
    if (!v.IsNumber()) {
      env.ThrowError("String: a format needs a number");
    }
    if (!IsFloatFormat(a[1].AsString())) {
      env.ThrowError("String: invalid format string \"" + a[1].AsString() + "\"");
    }
    return Value(FormatFloat(v.AsFloat(), a[1].AsString().c_str()));
  }
  switch (v.GetType()) {
    case Value::Type::kInt:
      return Value(std::to_string(v.AsInt()));
    case Value::Type::kFloat:
      return Value(FormatFloat(v.AsFloat(), "%f"));
    case Value::Type::kBool:
      return Value(v.AsBool() ? "true" : "false");
    case Value::Type::kString:
      return v;
    default:
      return Value("");
  }
}

Value ValueOf(const Arguments& a, Environment& env) {
  const std::string& s = a[0].AsString();
  char* end = nullptr;
  // strtod reads the longest numeric start and ignores the rest, so "12abc" gives 12. Only when it
  // consumes nothing does `end` stay at the beginning, and that is the error case.
  double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) {
    env.ThrowError("Value: \"" + s + "\" is not a number");
  }
  return Value(v);
}

Value Exist(const Arguments& a, Environment& env) {
  return Value(!env.FindPath(a[0].AsString()).empty());
}

Value Select(const Arguments& a, Environment& env) {
  const ValueArray& choices = a[1].AsArray();
  int i = a[0].AsInt();
  // The index counts from 0: Select(1, "a", "b") gives "b". The negative test must come first,
  // because the cast to size_t would turn a negative index into a huge one.
  if (i < 0 || static_cast<size_t>(i) >= choices.size()) {
    env.ThrowError("Select: Index value out of range");
  }
  return choices[i];
}

void RegisterConversions(FunctionTable& t) {
  t.Add("String", ".[]s", StringOf);
  t.Add("Value", "s", ValueOf);
  // Rounding happens before ToInt checks the range, so a value such as -2147483648.5 is still
  // accepted. The four functions differ on negatives: for -1.7, Int and Ceil give -1, while Round
  // and Floor give -2.
  t.Add("Int", "f", [](const Arguments& a, Environment& env) {
    return Value(ToInt(std::trunc(a[0].AsFloat()), "Int", env));
  });
  t.Add("Float", "f", [](const Arguments& a, Environment&) { return Value(a[0].AsFloat()); });
  t.Add("Round", "f", [](const Arguments& a, Environment& env) {
    // Halves go upwards, not away from zero: 2.5 gives 3 and -2.5 gives -2.
    return Value(ToInt(std::floor(a[0].AsFloat() + 0.5), "Round", env));
  });
  t.Add("Floor", "f", [](const Arguments& a, Environment& env) {
    return Value(ToInt(std::floor(a[0].AsFloat()), "Floor", env));
  });
  t.Add("Ceil", "f", [](const Arguments& a, Environment& env) {
    return Value(ToInt(std::ceil(a[0].AsFloat()), "Ceil", env));
  });
  t.Add("Abs", "i", [](const Arguments& a, Environment&) {
    int v = a[0].AsInt();
    // Negating as unsigned avoids signed overflow for the smallest int, which has no positive
    // counterpart and comes back unchanged.
    return Value(v < 0 ? static_cast<int>(0u - static_cast<unsigned>(v)) : v);
  });
  t.Add("Abs", "f",
        [](const Arguments& a, Environment&) { return Value(std::fabs(a[0].AsFloat())); });
}

// Min and Max of ints stay ints; with any float the result is a float.
Value Extreme(const Arguments& a, bool max) {
  const ValueArray& values = a[0].AsArray();
  bool all_int = true;
  for (const Value& v : values) {
    all_int = all_int && v.IsInt();
  }
  // Needs at least one value, since the first is read unconditionally. The comparisons below are
  // strict, so among equal values the earliest is kept.
  Value best = values[0];
  for (const Value& v : values) {
    if (max ? v.AsFloat() > best.AsFloat() : v.AsFloat() < best.AsFloat()) {
      best = v;
    }
  }
  // A single float among the arguments makes the result a float even when an int wins: Max(3, 2.5)
  // gives 3.0.
  return all_int ? best : Value(best.AsFloat());
}

void RegisterMath(FunctionTable& t) {
  t.Add("Min", "i+", [](const Arguments& a, Environment&) { return Extreme(a, false); });
  t.Add("Min", "f+", [](const Arguments& a, Environment&) { return Extreme(a, false); });
  t.Add("Max", "i+", [](const Arguments& a, Environment&) { return Extreme(a, true); });
  t.Add("Max", "f+", [](const Arguments& a, Environment&) { return Extreme(a, true); });
  t.Add("Sqrt", "f",
        [](const Arguments& a, Environment&) { return Value(std::sqrt(a[0].AsFloat())); });
  t.Add("Pow", "ff", [](const Arguments& a, Environment&) {
    return Value(std::pow(a[0].AsFloat(), a[1].AsFloat()));
  });
  t.Add("Pi", "", [](const Arguments&, Environment&) { return Value(3.14159265358979323846); });
}

// Works byte by byte on its own copy of the string. The cast to unsigned char is needed because
// toupper and tolower are undefined for negative char values.
std::string Cased(std::string s, int (*change)(int)) {
  for (char& c : s) {
    c = static_cast<char>(change(static_cast<unsigned char>(c)));
  }
  return s;
}

// The 1-based substring of at most `length` characters (all when negative).
std::string Sub(const std::string& s, int start, int length) {
  // A start outside the string gives "" instead of reaching substr, which throws when the position
  // is past the end. Sub("abcdef", 3, 2) gives "cd".
  if (start < 1 || static_cast<size_t>(start) > s.size() || length == 0) {
    return "";
  }
  return s.substr(start - 1, length < 0 ? std::string::npos : static_cast<size_t>(length));
}

void RegisterStrings(FunctionTable& t) {
  t.Add("UCase", "s",
        [](const Arguments& a, Environment&) { return Value(Cased(a[0].AsString(), ::toupper)); });
  t.Add("LCase", "s",
        [](const Arguments& a, Environment&) { return Value(Cased(a[0].AsString(), ::tolower)); });
  t.Add("StrLen", "s", [](const Arguments& a, Environment&) {
    return Value(static_cast<int>(a[0].AsString().size()));
  });
  t.Add("LeftStr", "si", [](const Arguments& a, Environment&) {
    // A negative count is raised to 0 because Sub would read it as "all the rest".
    return Value(Sub(a[0].AsString(), 1, std::max(a[1].AsInt(), 0)));
  });
  t.Add("RightStr", "si", [](const Arguments& a, Environment&) {
    const std::string& s = a[0].AsString();
    // Clamping to 0 and then to the string's size keeps the subtraction below from wrapping:
    // RightStr("abc", 5) gives "abc".
    size_t n = std::min<size_t>(std::max(a[1].AsInt(), 0), s.size());
    return Value(s.substr(s.size() - n));
  });
  t.Add("MidStr", "si[length]i", [](const Arguments& a, Environment&) {
    // A missing length becomes -1, which makes Sub run to the end of the string.
    return Value(Sub(a[0].AsString(), a[1].AsInt(), a[2].IntOr(-1)));
  });
  t.Add("FindStr", "ss", [](const Arguments& a, Environment&) {
    size_t at = a[0].AsString().find(a[1].AsString());
    // Positions count from 1, as in MidStr, which leaves 0 free to mean "not found". An empty
    // search string is found at 1.
    return Value(at == std::string::npos ? 0 : static_cast<int>(at) + 1);
  });
  t.Add("VersionNumber", "", [](const Arguments&, Environment&) { return Value(2.60); });
  t.Add("VersionString", "", [](const Arguments&, Environment&) {
    return Value("AviSynth 2.60, Vantrel frame server");
  });
}

void RegisterTests(FunctionTable& t) {
  t.Add("Defined", ".", [](const Arguments& a, Environment&) { return Value(a[0].Defined()); });
  t.Add("Default", "..",
        [](const Arguments& a, Environment&) { return a[0].Defined() ? a[0] : a[1]; });
  t.Add("IsClip", ".", [](const Arguments& a, Environment&) { return Value(a[0].IsClip()); });
  t.Add("IsInt", ".", [](const Arguments& a, Environment&) { return Value(a[0].IsInt()); });
  // IsFloat asks IsNumber, the same test String applies before it accepts a format.
  t.Add("IsFloat", ".", [](const Arguments& a, Environment&) { return Value(a[0].IsNumber()); });
  t.Add("IsString", ".", [](const Arguments& a, Environment&) { return Value(a[0].IsString()); });
  t.Add("IsBool", ".", [](const Arguments& a, Environment&) { return Value(a[0].IsBool()); });
  t.Add("Exist", "s", Exist);
  t.Add("Select", "i.+", Select);
}

void RegisterScriptFunctions(FunctionTable& t) {
  // Files run in the order given and in the caller's scope, so a later one can use what an earlier
  // one defined. The value of the last file is the result.
  t.Add("Import", "s+", [](const Arguments& a, Environment& env) {
    Value result;
    for (const Value& file : a[0].AsArray()) {
      result = AsInterpreter(env).Import(file.AsString());
    }
    return result;
  });
  // The optional name is accepted but not used.
  t.Add("Eval", "s[name]s", [](const Arguments& a, Environment& env) {
    return AsInterpreter(env).Eval(a[0].AsString());
  });
  t.Add("Apply", "s.*", [](const Arguments& a, Environment& env) {
    return env.Invoke(a[0].AsString(), a[1].AsArray());
  });
  t.Add("ScriptName", "",
        [](const Arguments&, Environment& env) { return Value(AsInterpreter(env).ScriptName()); });
  t.Add("ScriptDir", "", [](const Arguments&, Environment& env) { return Value(env.ScriptDir()); });
  // Gives the int 0, not a void value.
  t.Add("NOP", "", [](const Arguments&, Environment&) { return Value(0); });
}

// The plugin loaders take their file names without opening them, so a script gets no new functions
// from these calls.
void RegisterNoOps(FunctionTable& t) {
  auto nothing = [](const Arguments&, Environment&) { return Value(); };
  for (const char* name : {"LoadPlugin", "LoadCPlugin", "Load_Stdcall_Plugin",
                           "LoadVirtualdubPlugin", "LoadVFAPIPlugin"}) {
    t.Add(name, "s+", nothing);
  }
  // Gives back the requested amount, or 1024 when none is given, for scripts that use the result;
  // no limit is changed.
  t.Add("SetMemoryMax", "[]i",
        [](const Arguments& a, Environment&) { return Value(a[0].IntOr(1024)); });
  t.Add("SetMTMode", "[mode]i[threads]i", nothing);
  t.Add("SetFilterMTMode", "si[force]b", nothing);
  t.Add("SetCacheMode", "[mode]i", nothing);
  // Multithreading hints return the clip they were given.
  t.Add("Prefetch", "c[threads]i[frames]i", [](const Arguments& a, Environment&) { return a[0]; });
  t.Add("Distributor", "c", [](const Arguments& a, Environment&) { return a[0]; });
}

}  // namespace

// Fills a table with all the groups above. No name appears in two groups, so their order does not
// matter, and the entries capture no state, so interpreters can share one table.
void RegisterLanguageFunctions(FunctionTable& table) {
  RegisterConversions(table);
  RegisterMath(table);
  RegisterStrings(table);
  RegisterTests(table);
  RegisterScriptFunctions(table);
  RegisterNoOps(table);
}
}  // namespace avs
