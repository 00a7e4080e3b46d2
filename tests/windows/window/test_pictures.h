#pragma once

// For tests only: the picture the window tests work with.

#include <windows.h>

#include <filesystem>

namespace pic2bmp::test {

// A 20 x 10 PNG: its left half opaque green (0, 200, 0), its right half
// transparent, so that the background colour shows there.
inline constexpr int kPngWidth = 20;
inline constexpr int kPngHeight = 10;
inline constexpr COLORREF kPngGreen = RGB(0, 200, 0);
void WriteHalfClearPng(const std::filesystem::path& path);

}  // namespace pic2bmp::test
