#pragma once

// For tests only: a window started with nothing to convert, inside a fresh
// working directory, with scripted dialogs and a host that records.

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/errors.h"
#include "support/encode_bmp.h"
#include "support/recording_host.h"
#include "support/rgba_image.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "window/frm_pictures.h"

namespace pic2bmp::test {

// Writes a width x height 24-bit BMP file, every pixel `colour` (0x00BBGGRR).
inline void WriteSolidBmp(const std::filesystem::path& path, int32_t width, int32_t height, Colour colour) {
  const Rgb rgb = RgbOf(colour);
  WriteFile(path, EncodeBmp(MakeImage(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                      [rgb](uint32_t, uint32_t) { return Rgba{rgb.r, rgb.g, rgb.b, 255}; })));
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
  FrmPictures form_{host_, SystemFileSystem(), u" "};

 private:
  std::filesystem::path saved_directory_;
};

}  // namespace pic2bmp::test
