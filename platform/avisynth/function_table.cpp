/*
 * Registers built-in functions by name and resolves the paths a script mentions. Add parses a
 * signature once, at registration, and files the entry under the lower-cased name, so Find is a
 * plain map lookup that yields the overloads in the order added. On the path side,
 * ResolveInputPath goes through ResolvePath and then notes the file, while FindPath runs the same
 * Lookup but reports a miss as an empty string instead of throwing.
 */
#include "platform/avisynth/function_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "platform/avisynth/error.h"
#include "platform/avisynth/paths/windows_path.h"

namespace avs {

namespace {

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    // tolower is undefined for negative values, which bytes above 127 are where char is signed,
    // hence the cast.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool IsTypeLetter(char c) {
  return c == 'c' || c == 'i' || c == 'f' || c == 'b' || c == 's' || c == '.';
}

}  // namespace

namespace {

bool Lookup(const Environment& env, const std::string& path, PathLookup* lookup) {
  bool found = FindScriptPath(path, env.CurrentDir(), env.MainScriptDir(),
                              DriveMapFromEnvironment(), lookup);
  // Warnings are printed whether or not the path was found.
  for (const std::string& w : lookup->warnings)
    std::fprintf(stderr, "Warning: %s\n", w.c_str());
  return found;
}

}  // namespace

std::string LookedFor(const std::string& written, const std::vector<std::string>& tried) {
  // A lone place equal to `written` would only repeat the name the error already quotes.
  if (tried.empty() || (tried.size() == 1 && tried[0] == written))
    return "";
  std::string where;
  for (const std::string& t : tried)
    where += (where.empty() ? "" : ", ") + t;
  return " (the script names \"" + written + "\"; looked for " + where + ")";
}

std::string Environment::ResolvePath(const std::string& path) const {
  PathLookup lookup;
  if (Lookup(*this, path, &lookup))
    return lookup.found;
  // A specific problem reported by the lookup wins over the general "No such file" message.
  if (!lookup.problem.empty())
    throw Error(lookup.problem, ErrorKind::kSource);
  const std::string first = lookup.tried.empty() ? path : lookup.tried[0];
  throw Error("\"" + first + "\": No such file or directory" + LookedFor(path, lookup.tried),
              ErrorKind::kSource);
}

std::string Environment::FindPath(const std::string& path, std::vector<std::string>* tried) const {
  PathLookup lookup;
  bool found = Lookup(*this, path, &lookup);
  if (tried != nullptr)
    *tried = lookup.tried;
  return found ? lookup.found : "";
}

std::string Environment::ResolveInputPath(const std::string& path) {
  std::string full = ResolvePath(path);
  // Reached only when ResolvePath did not throw, so a missing file is never noted.
  NoteInputFile(full);
  return full;
}

void Environment::NoteInputFile(const std::string& path) {
  // A linear search instead of a set keeps the order of first reading; paths count as equal only
  // when their text is identical.
  if (std::find(input_files_.begin(), input_files_.end(), path) == input_files_.end())
    input_files_.push_back(path);
}

void Environment::ThrowError(const std::string& message) const {
  throw Error(message);
}

// Each pass of the loop reads one parameter: optional brackets, a type letter, an optional repeat
// mark. "s+[audio]b" gives 's' repeating with '+', then an optional 'b' named "audio".
std::vector<Parameter> ParseSignature(const std::string& signature) {
  std::vector<Parameter> parameters;
  size_t i = 0;
  while (i < signature.size()) {
    Parameter p{"", 0, false, 0};
    if (signature[i] == '[') {
      size_t close = signature.find(']', i);
      if (close == std::string::npos) {
        throw std::invalid_argument("bad parameter name in signature " + signature);
      }
      p.name = Lower(signature.substr(i + 1, close - i - 1));
      p.optional = true;
      i = close + 1;
    }
    // The bounds test comes first because brackets may end the text, as in "[x]", leaving no
    // letter to read.
    if (i >= signature.size() || !IsTypeLetter(signature[i])) {
      throw std::invalid_argument("bad type letter in signature " + signature);
    }
    p.type = signature[i++];
    if (i < signature.size() && (signature[i] == '+' || signature[i] == '*')) {
      p.repeat = signature[i++];
    }
    parameters.push_back(p);
  }
  return parameters;
}

void FunctionTable::Add(const std::string& name, const std::string& signature,
                        BuiltinFunction function) {
  entries_[Lower(name)].push_back(
      BuiltinEntry{name, signature, ParseSignature(signature), std::move(function)});
}

const std::vector<BuiltinEntry>* FunctionTable::Find(const std::string& name) const {
  auto it = entries_.find(Lower(name));
  // The pointer leads into a map node, so adding other names later does not invalidate it.
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace avs
