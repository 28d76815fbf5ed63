// Matching the arguments of a call against one signature.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/avisynth/function_table.h"

namespace avs {

using NamedArguments = std::vector<std::pair<std::string, Value>>;

// True when the arguments fit the parameters; then *bound holds one value per parameter (void
// when not given, a ValueArray for a repeating one, ints converted for float parameters). Without
// `int_to_float`, float parameters take only floats.
bool MatchArguments(const std::vector<Parameter>& parameters, const ValueArray& positional,
                    const NamedArguments& named, bool int_to_float, ValueArray* bound);

}  // namespace avs
