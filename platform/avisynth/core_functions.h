// Registration of the functions this folder defines besides the filters: the language's own
// helpers (Import, Eval, Default, Defined, ...), the generators, the text clips and the clip
// properties.
#pragma once

#include "platform/avisynth/function_table.h"

namespace avs {

void RegisterLanguageFunctions(FunctionTable& table);
void RegisterBlankClip(FunctionTable& table);
void RegisterColorBars(FunctionTable& table);
void RegisterTextClips(FunctionTable& table);
void RegisterClipProperties(FunctionTable& table);

}  // namespace avs
