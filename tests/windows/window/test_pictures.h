#pragma once

// For tests only: the pictures and folders the window tests work with.

#include <windows.h>

#include <filesystem>
#include <string>

namespace pic2bmp::test {

// A 20 x 10 PNG: its left half opaque green (0, 200, 0), its right half
// transparent, so that the background colour shows there.
inline constexpr int kPngWidth = 20;
inline constexpr int kPngHeight = 10;
inline constexpr COLORREF kPngGreen = RGB(0, 200, 0);
void WriteHalfClearPng(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pic2bmp::test
