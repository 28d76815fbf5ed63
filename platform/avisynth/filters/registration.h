// The registration of each group of functions of this folder; RegisterFilters calls them all.
#pragma once

#include "platform/avisynth/function_table.h"

namespace avs {

// Declares one entry point per group of functions, all of the same shape: each takes the caller's
// FunctionTable by non-const reference, so that the groups can add to one shared table, and
// returns nothing, so a caller gets no result to check. There are only declarations here: a new
// group needs its declaration, a definition in namespace avs and a call, as a declaration alone
// registers nothing.
void RegisterSources(FunctionTable& table);
void RegisterEditing(FunctionTable& table);
void RegisterGeometry(FunctionTable& table);
void RegisterColor(FunctionTable& table);
void RegisterFrameRate(FunctionTable& table);
void RegisterAudio(FunctionTable& table);
void RegisterFades(FunctionTable& table);
void RegisterLevels(FunctionTable& table);
void RegisterLayering(FunctionTable& table);
void RegisterChannels(FunctionTable& table);
void RegisterBorders(FunctionTable& table);
void RegisterTimeline(FunctionTable& table);
void RegisterFields(FunctionTable& table);
void RegisterSound(FunctionTable& table);
void RegisterMeta(FunctionTable& table);
void RegisterRuntime(FunctionTable& table);
void RegisterMeasures(FunctionTable& table);
void RegisterImages(FunctionTable& table);
void RegisterDvd(FunctionTable& table);
void RegisterConvertBack(FunctionTable& table);
void RegisterTextOverlays(FunctionTable& table);
void RegisterEqualizer(FunctionTable& table);
void RegisterTimeStretch(FunctionTable& table);
void RegisterRestoration(FunctionTable& table);
void RegisterAnalysis(FunctionTable& table);
void RegisterLegacyFixes(FunctionTable& table);
void RegisterSegmented(FunctionTable& table);

}  // namespace avs
