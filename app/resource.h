// Control identifiers of the main window.
#pragma once

// The values must stay distinct, because a number is all that tells one control of the dialog from
// another. They run without a gap from 1000 to 1024, and each is used once in the template in
// EncoderDlgTemplate.cpp; the next free one is 1025.
constexpr int IDC_ENCODE = 1000;
constexpr int IDC_AUDIO_FORMAT = 1001;
constexpr int IDC_AUDIO_CODEC = 1002;
constexpr int IDC_VIDEO_CODEC = 1003;
constexpr int IDC_USE_AUDIO = 1004;
constexpr int IDC_USE_VIDEO = 1005;
constexpr int IDC_BITRATE = 1006;
constexpr int IDC_QUALITY = 1007;
constexpr int IDC_SECS_PER_KF = 1008;
constexpr int IDC_FPS = 1009;
constexpr int IDC_WIDTH = 1010;
constexpr int IDC_HEIGHT = 1011;
constexpr int IDC_USE_INPUT_SIZE = 1012;
constexpr int IDC_USE_VBR = 1013;
constexpr int IDC_VBR_MODE = 1014;
constexpr int IDC_USE_MAX_BITRATE = 1015;
constexpr int IDC_MAX_BITRATE = 1016;
constexpr int IDC_VBR_QUALITY = 1017;
constexpr int IDC_INPUT_FILE = 1018;
constexpr int IDC_OUTPUT_FILE = 1019;
constexpr int IDC_PROGRESS = 1020;
constexpr int IDC_BROWSE_INPUT = 1021;
constexpr int IDC_BROWSE_OUTPUT = 1022;
constexpr int IDC_MULTIPASS = 1023;
constexpr int IDC_ADVANCED_OPTIONS = 1024;
