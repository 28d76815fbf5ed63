#include "platform/avisynth/function_table.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/avisynth/error.h"

namespace avs {

namespace {

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool IsTypeLetter(char c) {
  return c == 'c' || c == 'i' || c == 'f' || c == 'b' || c == 's' || c == '.';
}

}  // namespace

std::string Environment::ResolvePath(const std::string& path) const {
  if (!path.empty() && path[0] == '/') {
    return path;
  }
  return ScriptDir() + path;
}

std::string Environment::ResolveInputPath(const std::string& path) {
  std::string full = ResolvePath(path);
  NoteInputFile(full);
  return full;
}

void Environment::NoteInputFile(const std::string& path) {
  if (std::find(input_files_.begin(), input_files_.end(), path) == input_files_.end())
    input_files_.push_back(path);
}

void Environment::ThrowError(const std::string& message) const {
  throw Error(message);
}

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
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace avs
