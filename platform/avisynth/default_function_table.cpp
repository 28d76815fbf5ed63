// The function table every script gets: the language's own functions, the generators, the clip
// properties and the filters.
#include "platform/avisynth/core_functions.h"
#include "platform/avisynth/filters/filters.h"
#include "platform/avisynth/functions/functions.h"
#include "platform/avisynth/interpreter.h"

namespace avs {

std::shared_ptr<const FunctionTable> DefaultFunctionTable() {
  auto table = std::make_shared<FunctionTable>();
  RegisterLanguageFunctions(*table);
  RegisterBlankClip(*table);
  RegisterColorBars(*table);
  RegisterTextClips(*table);
  RegisterClipProperties(*table);
  RegisterFilters(*table);
  RegisterAllFunctions(*table);
  return table;
}

}  // namespace avs
