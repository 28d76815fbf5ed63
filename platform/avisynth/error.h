// The errors of evaluating and serving a script. Filters throw them (or call
// Environment::ThrowError); the interpreter adds the script's file and line.
#pragma once

#include <stdexcept>
#include <string>

namespace avs {

enum class ErrorKind {
  kScript,  // a wrong script or wrong arguments: "Crop: Destination width is 0 or less."
  kSource,  // a source file that cannot be read or decoded; the message names the file
};

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, ErrorKind kind = ErrorKind::kScript)
      : std::runtime_error(message), kind_(kind) {}
  ErrorKind Kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace avs
