// The built-in functions a script can call, each registered by name with a parameter signature.
//
// A signature lists the parameters in order. Each is a type letter: c clip, i int, f float (an int
// is accepted and converted), b bool, s string, . any type. A name in brackets before the letter
// makes the parameter optional and nameable: "c[width]i[height]i"; empty brackets make it
// optional and positional only: "ci[]i". A '+' after the letter takes one
// or more values, '*' zero or more: "s+[audio]b". A leading clip without brackets is what the
// implicit `last` fills.
//
// The callable receives one Value per parameter, in signature order: void for an optional
// parameter that was not given, a ValueArray for a repeating one. Ints given for 'f' arrive as
// floats.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/avisynth/value.h"

namespace avs {

class Arguments {
 public:
  explicit Arguments(ValueArray values) : values_(std::move(values)) {}
  const Value& operator[](size_t i) const { return values_[i]; }
  size_t size() const { return values_.size(); }

 private:
  ValueArray values_;
};

// What a built-in may ask of the script that calls it. It outlives every clip made while the
// script is evaluated, so a clip may keep a reference to it.
class Environment {
 public:
  virtual ~Environment() = default;

  // The folder of the script file being evaluated (with a trailing '/'), against which relative
  // paths resolve.
  virtual const std::string& ScriptDir() const = 0;
  // The folder relative names resolve against: SetWorkingDir's, else ScriptDir().
  virtual const std::string& CurrentDir() const { return ScriptDir(); }
  // The folder of the script that was loaded first (Import does not change it).
  virtual const std::string& MainScriptDir() const { return ScriptDir(); }
  // The file or folder a script names, found the Windows way as well as the Linux way (see
  // paths/windows_path.h). Throws a source error that quotes `path` as written and says where it
  // was looked for when there is none.
  std::string ResolvePath(const std::string& path) const;
  // ResolvePath for a file the script reads (a source, an import): the file is noted among the
  // script's input files, which an output must never overwrite.
  std::string ResolveInputPath(const std::string& path);
  void NoteInputFile(const std::string& path);
  // Every file noted so far, in the order the script first read them.
  const std::vector<std::string>& InputFiles() const { return input_files_; }
  // The same without throwing: "" when there is no such file or folder; `tried` gets the places
  // looked at.
  std::string FindPath(const std::string& path, std::vector<std::string>* tried = nullptr) const;

  // A script variable (local, then global); void when it does not exist.
  virtual Value GetVar(const std::string& name) const = 0;

  // Sets a variable of the top-level script scope, or with `global` a global one, as the runtime
  // filters do before they evaluate their scripts for a frame.
  virtual void SetVar(const std::string& name, const Value& value, bool global) = 0;

  // Calls a function of the table (or a user function) by name with positional arguments and
  // optional named ones, as a script call `name(args, n=v)` would, without implicit `last`.
  virtual Value Invoke(const std::string& name, const ValueArray& args,
                       const std::vector<std::pair<std::string, Value>>& named = {}) = 0;

  // Raises a script error with this message ("Crop: Destination width is 0 or less.").
  [[noreturn]] void ThrowError(const std::string& message) const;

  // Declared by a clip whose frames depend on the order they are asked for, or that runs script
  // code while serving (a runtime filter, a running total): the script is then served on one
  // thread, frame by frame as asked.
  void RequireOrderedServing() { ordered_serving_ = true; }
  bool OrderedServing() const { return ordered_serving_; }

 private:
  std::vector<std::string> input_files_;
  bool ordered_serving_ = false;
};

// " (the script names "x"; looked for a, b)", or "" when the one place looked at is `written`.
std::string LookedFor(const std::string& written, const std::vector<std::string>& tried);

using BuiltinFunction = std::function<Value(const Arguments& args, Environment& env)>;

struct Parameter {
  std::string name;  // lower case; "" when it cannot be given by name
  char type;         // 'c', 'i', 'f', 'b', 's' or '.'
  bool optional;     // bracketed name
  char repeat;       // 0, '+' or '*'
};

struct BuiltinEntry {
  std::string name;  // as registered
  std::string signature;
  std::vector<Parameter> parameters;
  BuiltinFunction function;
};

class FunctionTable {
 public:
  // Registers an overload; overloads of a name are tried in the order they were added. The
  // signature must be well formed (a malformed one throws std::invalid_argument).
  void Add(const std::string& name, const std::string& signature, BuiltinFunction function);

  // The overloads of a name (case-insensitive), in order; null when there are none.
  const std::vector<BuiltinEntry>* Find(const std::string& name) const;

 private:
  std::map<std::string, std::vector<BuiltinEntry>> entries_;  // keyed by lower-case name
};

// Parses a signature; throws std::invalid_argument when malformed.
std::vector<Parameter> ParseSignature(const std::string& signature);

}  // namespace avs
