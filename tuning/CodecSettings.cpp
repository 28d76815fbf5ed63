/*
 * Holds the table of codec settings and the registry helpers that store, remove and read one DWORD
 * value at a time. A row's name is both its label and its registry value name, so the table
 * decides which value the helpers are given. The helpers know nothing of the table: they take a
 * root, a subkey and a name, open the key for that one call and close it again before returning.
 * No handle or other state is kept between calls, so they can be called in any order. The writer
 * and the deleter report a Win32 error code, while the reader reports only success or failure.
 */
#include "tuning/CodecSettings.h"

#include <strings.h>

#include <cstring>

// Labels and values are parallel lists, and what gets stored is the value, not the position: in
// "Force NumThreads" position 2 is "4 Threads" and stores 4, and in "Motion Match Method" position
// 2 stores -1. Slots left out of an initializer become null labels and zero values; since 0 is a
// real choice in many rows, SETTING_END must close each choice list. The marker takes a slot too,
// so a row can hold at most 39 choices. Changing a name changes the registry value it refers to. A
// missing row would leave a null name at the end, which FindSettingRow would pass to strcasecmp.
const CodecSettingDef g_CodecSettings[CODEC_SETTING_COUNT] = {
    {"Compression Optimization Type",
     "Selects a preset type of optimization. A preset stands for values of several other settings "
     "at once, as if each of them had been set. A value set explicitly for one of those settings "
     "overrides what the preset gives it.",
     "0 = No forced optimizations: nothing is forced; the codec follows the other settings and its "
     "own logic (the codec's default)\n"
     "1 = Best visual setting: the features that give the best visual quality, as if a fixed group "
     "of other settings were set; values stored for those settings override it",
     {"No forced optimizations", "Best visual setting"},
     {0, 1, SETTING_END}},
    {"DenoiseOption",
     "Whether the codec runs a noise filter over the frames before coding them. Filtering saves "
     "the "
     "bits that noise would cost, but it can lower the quality of the picture.",
     "0 = No noise filter\n1 = Noise filter",
     {"No Noise Filter", "Noise Filter"},
     {0, 1, SETTING_END}},
    {"Dquant Option",
     "When the dquant perceptual optimization is used: the codec changes the quantizer from one "
     "macroblock to the next, which gives better smooth areas for more computation. How strong it "
     "is comes from \"Dquant Strength\".",
     "0 = No dquant\n1 = I frames only\n2 = I and P frames\n3 = I, P and B frames",
     {"No Dquant", "I Frames", "I & P Frames", "I,P & B Frames"},
     {0, 1, 2, 3, SETTING_END}},
    {"Dquant Strength",
     "How strong the dquant optimization is; a stronger setting costs more processing. Used only "
     "when \"Dquant Option\" is 1, 2 or 3.",
     "0 = Auto: the codec decides\n1 = Weak\n2 = Medium\n3 = Strong",
     {"Auto", "Weak", "Medium", "Strong"},
     {0, 1, 2, 3, SETTING_END}},
    {"Force B Frame Delta QP",
     "How much higher the quantizer of a B frame is than the quantizer of its anchor frame. A "
     "larger increase makes B frames smaller and coarser.",
     "The increase of the quantizer; the value must lie from 0 to 31",
     {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10",
      "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", "21",
      "22", "23", "24", "25", "26", "27", "28", "29", "30", "31"},
     {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,         16,
      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, SETTING_END}},
    {"Force LoopFilter",
     "Whether the in-loop deblocking filter is used. It makes the edges of macroblocks less "
     "visible, at the cost of a softer picture.",
     "0 = No loop filter\n1 = Loop filter",
     {"No Loop Filter", "Use Loop Filter"},
     {0, 1, SETTING_END}},
    {"Force Median",
     "Whether median filtering is forced instead of left to the codec's own decision. It makes the "
     "output smaller, but it can leave artifacts such as trails behind moving objects.",
     "0 = No median filtering\n1 = Median filtering",
     {"No Median Filtering", "Median Filtering"},
     {0, 1, SETTING_END}},
    {"Force NoiseEdgeRemoval",
     "Whether noisy frame edges are detected and removed: broadcast blanking lines that capture "
     "left at the edge of the picture, up to three lines, are replaced by copies of the "
     "neighbouring lines.",
     "0 = Edges kept as they are\n1 = Noisy edges removed",
     {"No", "Yes"},
     {0, 1, SETTING_END}},
    {"Force NumThreads",
     "How many threads the codec encodes with, for machines with several processors. More threads "
     "encode faster but can cost a little quality.",
     "1 = One thread\n2 = Two threads\n4 = Four threads\nAny other value counts as the next lower "
     "of these (3 as 2, more than 4 as 4)",
     {"1 Thread ", "2 Threads", "4 Threads"},
     {1, 2, 4, SETTING_END}},
    {"Force Overlap",
     "Whether overlap smoothing is used: a filter across the edges of blocks that makes blocking "
     "less visible, mostly at low bit rates.",
     "0 = No overlap smoothing\n1 = Overlap smoothing",
     {"No Overlap Smoothing", "Overlap Smoothing"},
     {0, 1, SETTING_END}},
    {"Force Video Scaling",
     "Whether video scaling is used, a perceptual optimization for low bit rates: when bits are "
     "short the codec may code the picture at a lower resolution.",
     "0 = No scaling\n1 = Conservative scaling\n2 = Aggressive scaling",
     {"No Scaling", "Conservative Scaling", "Agressive scaling"},
     {0, 1, 2, SETTING_END}},
    {"Lookahead",
     "How many following frames the codec examines before it codes a frame, to place key frames "
     "and share out bits better. With the Windows Media writer, data attached to frames (such as "
     "script commands) then lands that many frames late.",
     "0 = No lookahead\n1 to 16 = The number of frames examined ahead",
     {"Disable", "1 Frame", "2 Frames", "3 Frames", "4 Frames", "5 Frames", "6 Frames", "7 Frames",
      "8 Frames", "9 Frames", "10 Frames", "11 Frames", "12 Frames", "13 Frames", "14 Frames",
      "15 Frames", "16 Frames"},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, SETTING_END}},
    {"Macroblock Mode Cost Method",
     "The cost measure by which the codec chooses the coding mode of each macroblock.",
     "0 = SAD/Hadamard: distortion only\n1 = RD cost: rate and distortion together",
     {"SAD/Hadamard", "RD Cost"},
     {0, 1, SETTING_END}},
    {"Motion Match Method",
     "The method by which the motion search compares a block with its candidate matches.",
     "0 = SAD (sum of absolute differences)\n1 = Hadamard\n-1 = Chosen per macroblock, using the "
     "costlier Hadamard transform only where it helps",
     {"SAD", "Hadamard", "Macroblock-adaptive"},
     {0, 1, -1, SETTING_END}},
    {"Motion Search Level",
     "Which picture information the motion search uses: brightness (luma) alone, or brightness "
     "and colour (chroma).",
     "0 = Luma only\n1 = Luma with nearest-integer chroma\n2 = Luma with true chroma\n-1 = Chosen "
     "per macroblock, with true chroma\n-2 = Chosen per macroblock, with nearest-integer chroma",
     {"Luma", "Luma, Simple Chroma", "Luma, Chroma", "Adaptive", "Adaptive, Simple Chroma"},
     {0, 1, 2, -1, -2, SETTING_END}},
    {"Motion Search Range",
     "How far from a block the motion search looks for its match, horizontally (H) and vertically "
     "(V), in pixels. A larger range follows faster motion and takes more time.",
     "0 = +63.75/-64.0 H, +31.75/-32.0 V\n1 = +127.75/-128.0 H, +63.75/-64.0 V\n2 = "
     "+511.75/-512.0 H, +127.75/-128.0 V\n3 = +1023.75/-1024.0 H, +255.75/-256.0 V\n-1 = Chosen "
     "per macroblock",
     {"+63.75/-64.0 H, 31.75/-32.0 V", "+127.75/-128.0 H, +63.75/-64.0 V",
      "+511.75/-512.0 H, +127.75/-128.0 V", "+1023.75/-1024.0 H, +255.75/-256.0 V",
      "Macroblock-adaptive"},
     {0, 1, 2, 3, -1, SETTING_END}},
    {"Motion Vector Coding Method",
     "How the motion vectors of field pictures (interlaced video) are coded.",
     "0 = The encoder's defaults\n1 = Better coding of widely spread horizontal motion vector "
     "differences\n2 = Better coding of widely spread vertical motion vector differences\n3 = "
     "Better coding of widely spread horizontal and vertical motion vector differences",
     {"Encoder Defaults", "Horizontal", "Vertical", "Horizontal+Vertical"},
     {0, 1, 2, 3, SETTING_END}},
    {"NumBFrames",
     "How many bidirectionally predicted frames stand between other frames. An I frame (a key "
     "frame) is coded by itself, a P frame is predicted from the frame before it, and a B frame "
     "from the frames before and after it. B frames save bits, and since no frame is predicted "
     "from a B frame, errors in B frames do not spread. The distance between key frames can then "
     "be exceeded by a few frames. With the Windows Media writer, data attached to frames then "
     "lands that many frames late, as with \"Lookahead\".",
     "The number of B frames, from 0 to 7; 0 means none",
     {"Disable", "1 Frame", "2 Frames", "3 Frames", "4 Frames", "5 Frames", "6 Frames", "7 Frames"},
     {0, 1, 2, 3, 4, 5, 6, 7, SETTING_END}},
    {"Perceptual Option",
     "Whether the codec applies conservative perceptual optimization, which spends bits where the "
     "eye notices them.",
     "0 = No conservative perceptual optimization\n1 = Conservative perceptual optimization",
     {"No", "Yes"},
     {0, 1, SETTING_END}},
    {"Video Type",
     "How the codec detects interlaced source video: whether it codes progressive frames, "
     "interlaced frames or separate fields.",
     "0 = Standard frame-type detection\n1 = Every frame interlaced\n2 = Every frame coded as "
     "fields\n3 = Automatic choice between interlaced frames and fields\n4 = Automatic choice "
     "between progressive frames, interlaced frames and fields",
     {"Stadard", "Force Interlaced", "Fields/Interlaced", "Auto", "Default"},
     {0, 1, 2, 3, 4, SETTING_END}},
    {"Minimum/Maximum Complexity",
     "Vantrel Only! This will set the encoding complexity to the minimum level (for speed) or "
     "maximum level (for quality)\n(This will be effective for all video codecs not just VC-1)",
     "N/A = Default Complexity level for the codec\n0 = Minimum Complexity Level (Fastest/Worst "
     "Quality)\n1 = Maximum Complexity (Slowest/Best Quality)",
     {"Fastest", "Faster", "Fast", "Medium", "Slower", "Slowest"},
     {0, 1, 2, 3, 4, 5, SETTING_END}},
    {"Buffer Window Size",
     "Vantrel Only! This will set the Buffer Size used in Encoding. It specifies the maximum "
     "latency between when a stream is received and when it begins to be displayed. However, For "
     "video streams, a larger buffer window gives higher quality.",
     "Size in MilliSeconds (Default: 3000)",
     {},
     {SETTING_NUMBER, 3000}},
};

// Searches the table from the top and returns the first match, so names must differ by more than
// letter case for each row to be reachable. For example, "lookahead" finds "Lookahead" and returns
// 11, counting from 0.
int FindSettingRow(const char* name) {
  // strcasecmp needs two real strings, so a null name is answered here as not found.
  if (name == nullptr)
    return -1;
  for (int row = 0; row < CODEC_SETTING_COUNT; ++row) {
    // Registry value names ignore letter case as well, so this comparison treats names as the
    // registry does. Spaces still count: "Num BFrames" does not match "NumBFrames".
    if (strcasecmp(g_CodecSettings[row].name, name) == 0)
      return row;
  }
  // The result is not a valid index in this case, so callers must test for it before using it on
  // g_CodecSettings.
  return -1;
}

// Works whether or not the key exists, so no separate setup step has to come before the first
// write. Other values in the key are left alone.
DWORD WriteRegDword(HKEY root, const char* subKey, const char* valueName, DWORD value) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // An existing key is opened and a missing one is created along with any missing parents. The
  // non-volatile option keeps a newly created key across restarts.
  const DWORD opened = RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                       nullptr, &key, &disposition);
  // No handle was obtained on this path, so there is nothing to close.
  if (opened != ERROR_SUCCESS)
    return opened;
  // The four bytes of the parameter are stored as they are. A negative setting converted to DWORD
  // keeps its bits: -1 is stored as 0xFFFFFFFF and becomes -1 again when converted back to
  // int32_t.
  const DWORD written = RegSetValueExA(key, valueName, 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&value), sizeof value);
  // Closed whether or not the write succeeded, so a failed write does not leak the handle.
  const DWORD closed = RegCloseKey(key);
  // The write error comes first because it says why the value was not stored. If writing gives 5
  // (access denied) and closing gives 0, the result is 5.
  return written != ERROR_SUCCESS ? written : closed;
}

// Unlike WriteRegDword, this never creates the key. A missing key therefore comes back as
// ERROR_FILE_NOT_FOUND, although a missing value inside an existing key counts as success.
DWORD DeleteRegValue(HKEY root, const char* subKey, const char* valueName) {
  HKEY key = nullptr;
  const DWORD opened =
      RegOpenKeyExA(root, subKey, 0, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &key);
  if (opened != ERROR_SUCCESS)
    return opened;
  // Removes just this one value; the key itself stays, even if it is now empty.
  const DWORD deleted = RegDeleteValueA(key, valueName);
  const DWORD closed = RegCloseKey(key);
  // The value being absent is already the wanted end state, so that code is dropped and the result
  // of closing is returned instead. Deleting the same value twice thus gives success both times,
  // provided the key opens and closes without error.
  return deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND ? deleted : closed;
}

// Goes through a local buffer so that the caller's variable is touched only after the query has
// succeeded.
bool ReadRegDword(HKEY root, const char* subKey, const char* valueName, DWORD* value) {
  if (value == nullptr)
    return false;
  HKEY key = nullptr;
  // A key that was never created ends here, with the caller's default intact.
  if (RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  // Zeroed first because a shorter value fills only the leading bytes. On little-endian Windows a
  // single stored byte 07 then reads as 7.
  BYTE bytes[sizeof(DWORD)] = {};
  // Passes the buffer's capacity in and receives the stored size back. Data longer than four bytes
  // makes the query fail with ERROR_MORE_DATA instead of overrunning the buffer.
  DWORD size = sizeof bytes;
  // The type is not requested, so the size alone decides whether a value is accepted. The 0
  // compared with is ERROR_SUCCESS.
  const bool read = RegQueryValueExA(key, valueName, nullptr, nullptr, bytes, &size) == 0;
  // The data is already in the local buffer, so the key can be closed before the result is
  // examined, on success and failure alike.
  RegCloseKey(key);
  // Copies all four bytes, not just the size reported, which carries the zero padding along. When
  // the query failed, a caller that preset SETTING_END still holds 500, a number that no row
  // offers as a choice.
  if (read)
    std::memcpy(value, bytes, sizeof bytes);
  return read;
}
