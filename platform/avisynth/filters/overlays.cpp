// Text overlays, accepted and passed through: the clip comes back unchanged, nothing is drawn.
#include "platform/avisynth/filters/registration.h"

namespace avs {

// Registers five text overlay functions that hand back the clip they were given. Each has its own
// signature, so its named options are accepted, but all of them share one function.
void RegisterOverlays(FunctionTable& table) {
  // Reads only a[0], so the values given for text, position, font and colours have no effect on
  // the result.
  auto same = [](const Arguments& a, Environment&) { return a[0]; };
  table.Add("Info", "c[font]s[size]f[text_color]i[halo_color]i", same);
  table.Add("Subtitle",
            "cs[x]f[y]f[first_frame]i[last_frame]i[font]s[size]f[text_color]i[halo_color]i"
            "[align]i[spc]i[lsp]i[font_width]f[font_angle]f[interlaced]b",
            same);
  table.Add("ShowFrameNumber",
            "c[scroll]b[offset]i[x]f[y]f[font]s[size]f[text_color]i[halo_color]i[font_width]f"
            "[font_angle]f",
            same);
  table.Add("ShowSMPTE",
            "c[fps]f[offset]s[offset_f]i[x]f[y]f[font]s[size]f[text_color]i[halo_color]i"
            "[font_width]f[font_angle]f",
            same);
  table.Add("ShowTime",
            "c[offset_f]i[x]f[y]f[font]s[size]f[text_color]i[halo_color]i[font_width]f"
            "[font_angle]f",
            same);
}

}  // namespace avs
