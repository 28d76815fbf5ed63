// Registers the filters and sources of this folder.
#include "platform/avisynth/filters/filters.h"

#include "platform/avisynth/filters/registration.h"

namespace avs {

void RegisterFilters(FunctionTable& table) {
  RegisterSources(table);
  RegisterEditing(table);
  RegisterGeometry(table);
  RegisterColor(table);
  RegisterFrameRate(table);
  RegisterAudio(table);
  RegisterFades(table);
  RegisterOverlays(table);
}

}  // namespace avs
