// The functions of widely used plugins, so that a script calling one learns which plugin it
// needs instead of reading "There is no function named".
#include <strings.h>

#include <string>

#include "platform/avisynth/functions/functions.h"

namespace avs {

namespace {

// One plugin with the script functions it brings. Both hold plain pointers, here to string
// literals, which live as long as the program.
struct Plugin {
  const char* plugin;
  std::vector<const char*> functions;
};

// Lists plugin names against function names in the spelling shown to users. To make another
// function known, add it to its plugin's row; nothing else here needs to change, as
// UnknownFunctionMessage walks the whole table.
const std::vector<Plugin>& KnownPlugins() {
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // valid. The language makes this first construction happen once even when several threads arrive
  // together.
  static const std::vector<Plugin> kPlugins = {
      {"TIVTC",
       {"TFM", "TDecimate", "MergeHints", "FieldDiff", "CFieldDiff", "FrameDiff", "CFrameDiff",
        "ShowCombedTIVTC", "IsCombedTIVTC", "RequestLinear"}},
      {"Decomb", {"Telecide", "Decimate", "FieldDeinterlace", "IsCombed"}},
      {"TDeint", {"TDeint"}},
      {"MaskTools2", {"mt_lut",        "mt_lutxy",    "mt_lutxyz",  "mt_lutf",        "mt_luts",
                      "mt_merge",      "mt_edge",     "mt_expand",  "mt_inpand",      "mt_inflate",
                      "mt_deflate",    "mt_binarize", "mt_logic",   "mt_convolution", "mt_motion",
                      "mt_makediff",   "mt_adddiff",  "mt_average", "mt_invert",      "mt_clamp",
                      "mt_hysteresis", "mt_polish",   "mt_lutspa",  "mt_mappedblur"}},
      {"MVTools2",
       {"MSuper", "MAnalyse", "MDegrain1", "MDegrain2", "MDegrain3", "MCompensate", "MFlow",
        "MFlowFps", "MFlowBlur", "MFlowInter", "MRecalculate", "MMask", "MBlockFps", "MSCDetection",
        "MShow", "MDepan"}},
      {"NNEDI3", {"nnedi3", "nnedi3_rpow2"}},
      {"EEDI2", {"EEDI2"}},
      {"EEDI3", {"eedi3", "eedi3_rpow2"}},
      {"RemoveGrain",
       {"RemoveGrain", "Repair", "Clense", "ForwardClense", "BackwardClense", "TemporalRepair",
        "SSETools"}},
      {"FluxSmooth", {"FluxSmoothT", "FluxSmoothST"}},
      {"FFT3DFilter", {"FFT3DFilter"}},
      {"FFT3DGPU", {"FFT3DGPU"}},
      {"dfttest", {"dfttest"}},
      {"VagueDenoiser", {"VagueDenoiser"}},
      {"TTempSmooth", {"TTempSmooth", "TTempSmoothF"}},
      {"Deen", {"deen"}},
      {"DeGrainMedian", {"DeGrainMedian"}},
      {"HQDN3D", {"hqdn3d"}},
      {"Convolution3D", {"Convolution3D"}},
      {"VSFilter", {"TextSub", "VobSub", "MaskSub"}},
      {"AssRender", {"assrender"}},
      {"Yadif", {"Yadif"}},
      {"yadifmod", {"yadifmod", "yadifmod2"}},
      {"ColorMatrix", {"ColorMatrix"}},
      {"AutoCrop", {"AutoCrop"}},
      {"GradFun2DB", {"gradfun2db"}},
      {"flash3kyuu_deband", {"f3kdb", "flash3kyuu_deband"}},
      {"UnDot", {"UnDot"}},
      {"DeBlock", {"Deblock"}},
      {"DGDecode", {"LumaYV12", "BlindPP", "DeBlock_QED"}},
      {"DGAVCDecode", {"AVCSource"}},
      {"DGDecNV", {"DGSource", "DGMultiSource"}},
      {"AddGrainC", {"AddGrainC", "AddGrain"}},
      {"TCPDeliver", {"TCPServer", "TCPSource"}},
      {"NicAudio",
       {"NicAC3Source", "NicDTSSource", "NicMPASource", "NicMPG123Source", "NicLPCMSource",
        "RaWavSource"}},
      {"BassAudio", {"BassAudioSource"}},
      {"aWarpSharp", {"aWarpSharp", "aWarpSharp2", "aSobel", "aBlur", "aWarp", "aWarp4"}},
      {"WarpSharp", {"WarpSharp", "XSharpen"}},
      {"SangNom", {"SangNom", "SangNom2"}},
      {"MSharpen", {"MSharpen"}},
      {"MSmooth", {"MSmooth"}},
      {"Average", {"Average"}},
      {"DePan", {"DePan", "DePanEstimate", "DePanStabilize", "DePanScenes", "DePanInterleave"}},
      {"Deflicker", {"Deflicker"}},
      {"ImageSequence", {"CoronaSequence"}},
      {"QTSource", {"QTInput", "QTOutput"}},
      {"DSS2", {"DSS2"}},
      {"SmoothDeinterlacer", {"SmoothDeinterlace"}},
      {"LeakKernelDeint", {"LeakKernelDeint", "LeakKernelBob"}},
      {"AVSInpaint", {"InpaintLogo", "AVSInpaint", "DeblendLogo", "AnalyzeLogo"}},
      {"Dup", {"Dup"}},
      {"DeDup", {"DupMC", "DeDup"}},
      {"GRunT", {"GScriptClip", "GFrameEvaluate", "GConditionalFilter", "GScript"}},
      {"AudioLimiter", {"SoxFilter"}},
  };
  return kPlugins;
}

}  // namespace

// Only builds the text; the caller throws it. Interpreter::Call asks for it when neither the
// script nor the builtin table knows the name, so a function listed here that does get defined
// never reaches this message. The search is a plain walk over every row, which is fine for
// something done once per failed call.
std::string UnknownFunctionMessage(const std::string& name) {
  // DLLName_function names the plugin itself.
  for (const Plugin& p : KnownPlugins()) {
    // Rows are tried in table order and the first match returns, so a function name listed under
    // two plugins would be reported for the earlier one.
    for (const char* f : p.functions) {
      // The long form joins plugin and function with an underscore, so Decomb_Telecide is
      // recognised as well as Telecide.
      const std::string prefixed = std::string(p.plugin) + "_" + f;
      // Case is ignored, as script names are looked up without regard to case. The message repeats
      // the caller's spelling: "telecide" gives "telecide comes from the Decomb plugin, ...".
      if (strcasecmp(name.c_str(), f) == 0 || strcasecmp(name.c_str(), prefixed.c_str()) == 0)
        return name + " comes from the " + p.plugin +
               " plugin, which the frame server does not provide";
    }
  }
  // The name is in neither form in the table, so there is no plugin to point to.
  return "Script error: There is no function named '" + name + "'.";
}

}  // namespace avs
