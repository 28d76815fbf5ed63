// Registers the filters and sources of this folder.
#include "platform/avisynth/filters/filters.h"

namespace avs {

void RegisterFilters(FunctionTable&) {}

}  // namespace avs
