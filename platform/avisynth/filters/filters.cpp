// Registers the filters and sources of this folder.
#include "platform/avisynth/filters/filters.h"

#include "platform/avisynth/filters/registration.h"

namespace avs {

// Fills one function table by handing it to each group's registration routine in turn; the
// routines add their functions to it by name and signature. A new group needs its own routine and
// a call here, or its functions will be absent from the table.
void RegisterFilters(FunctionTable& table) {
  RegisterSources(table);
  RegisterEditing(table);
  RegisterGeometry(table);
  RegisterColor(table);
  RegisterFrameRate(table);
  RegisterAudio(table);
  RegisterFades(table);
  RegisterLevels(table);
  RegisterLayering(table);
  RegisterChannels(table);
  RegisterBorders(table);
  RegisterTimeline(table);
  RegisterFields(table);
  RegisterSound(table);
  RegisterMeta(table);
  RegisterRuntime(table);
  RegisterMeasures(table);
  RegisterImages(table);
  RegisterDvd(table);
  RegisterConvertBack(table);
  RegisterTextOverlays(table);
  RegisterEqualizer(table);
  RegisterTimeStretch(table);
  RegisterRestoration(table);
  RegisterAnalysis(table);
  RegisterLegacyFixes(table);
  RegisterSegmented(table);
}

}  // namespace avs
