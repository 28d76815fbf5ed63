// The hook through which the filters and sources of this folder register their functions.
#pragma once

#include "platform/avisynth/function_table.h"

namespace avs {

void RegisterFilters(FunctionTable& table);

}  // namespace avs
