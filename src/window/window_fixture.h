#pragma once

// For tests only: a window started with nothing to convert, inside a fresh
// working directory, with scripted dialogs and a host that records.

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/run_time.h"
#include "support/temp_dir.h"
#include "window/frm_pictures.h"
#include "window/recording_host.h"
#include "window/scripted_dialogs.h"

namespace pic2bmp::testing {

inline Text TextOf(const std::filesystem::path& path) { return TextFromBytes(path.string()); }

// Writes a width x height 24-bit BMP file, every pixel `colour` (0x00BBGGRR).
inline void WriteSolidBmp(const std::filesystem::path& path, int32_t width, int32_t height, Colour colour) {
  const Rgb rgb = RgbOf(colour);
  const size_t stride = Bitmap::StrideFor(width);
  const uint32_t pixels = static_cast<uint32_t>(stride * height);
  std::vector<uint8_t> bytes;
  const auto put = [&bytes](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  bytes.push_back('B');
  bytes.push_back('M');
  put(54 + pixels, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(static_cast<uint32_t>(width), 4);
  put(static_cast<uint32_t>(height), 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);  // BI_RGB
  put(pixels, 4);
  put(3780, 4);
  put(3780, 4);
  put(0, 4);
  put(0, 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      bytes.push_back(rgb.b);
      bytes.push_back(rgb.g);
      bytes.push_back(rgb.r);
    }
    for (size_t pad = static_cast<size_t>(width) * 3; pad < stride; ++pad) bytes.push_back(0);
  }
  WriteFile(path, bytes);
}

// The status the program ended with inside `action`, or nullopt if it went on.
inline std::optional<int> EndStatusOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return std::nullopt;
}

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture() : saved_directory_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
    form_.CMDialog1.set_driver(&dialogs_);
    // A start-up with nothing to convert: the window opens.
    form_.RaiseLoad();
  }
  ~WindowFixture() override { std::filesystem::current_path(saved_directory_); }

  TempDir dir_;
  ScriptedDialogs dialogs_;
  RecordingHost host_;
  FrmPictures form_{host_, u" "};

 private:
  std::filesystem::path saved_directory_;
};

}  // namespace pic2bmp::testing
