// The application icon (resource 128), drawn in code at any size: a film frame with a play mark.
#pragma once

#include <cstdint>
#include <vector>

constexpr int IDR_MAINFRAME = 128;

// size × size pixels, rows top to bottom, each 0xAARRGGBB (not premultiplied).
std::vector<uint32_t> DrawAppIcon(int size);

// The icon as a PNG file's bytes (uncompressed deflate: a few kilobytes at icon sizes).
std::vector<uint8_t> AppIconPng(int size);
