// The program as started from a shell: when it loads the window module (and
// so Qt), and what it does when there is no display to show a window on.
#include "window/show_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/encode_png.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

namespace fs = std::filesystem;
using test::ProgramOptions;
using test::ProgramResult;

std::string PngLine(const fs::path& png) { return test::PngRouteLine(png.string()); }

// A display name that no X server answers to.
constexpr char kUnreachableDisplay[] = ":4273";

// Where the program's standard error goes: a file or a pipe that the
// caller reads (a pipe whose reader has gone is still a pipe), or a terminal
// a person watches.
enum class ErrorTo { kFile, kPipe, kTerminal };

// A word as sh reads it back: in single quotes, each quote of its own closed,
// escaped and opened again.
std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class WindowModuleTest : public ::testing::Test {
 protected:
  // Runs pic2bmp with `display` as DISPLAY (none when empty), recording
  // which shared libraries the dynamic loader opened. On a terminal, `err`
  // is what the terminal showed.
  ProgramResult Run(const std::string& arguments, const std::string& display, ErrorTo error_to = ErrorTo::kFile) {
    ProgramOptions options;
    options.working_directory = dir_.path();
    options.environment["DISPLAY"] = display.empty() ? std::nullopt : std::optional(display);
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    options.environment["QT_QPA_PLATFORM"] = std::nullopt;
    options.environment["LD_DEBUG"] = "files";
    options.environment["LD_DEBUG_OUTPUT"] = (dir_ / "loader").string();
    options.error_reader_gone = error_to == ErrorTo::kPipe;
    if (error_to != ErrorTo::kTerminal) return test::RunProgram(test::Pic2bmpExecutable(), {arguments}, options);
    // script(1) runs the command on a terminal of its own and copies what it
    // shows to its standard output; -e ends with the command's status.
    const std::string command = ShellWord(test::Pic2bmpExecutable().string()) + " " + ShellWord(arguments);
    ProgramResult result = test::RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, options);
    result.err = result.out;
    result.out.clear();
    return result;
  }

  // Everything the loader wrote, the probe's forked child included.
  std::string Loaded() const {
    std::string all;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().starts_with("loader")) {
        const std::vector<uint8_t> bytes = test::ReadFile(entry.path());
        all.append(bytes.begin(), bytes.end());
      }
    }
    return all;
  }

  bool LoadedQt() const { return Loaded().find("libQt6") != std::string::npos; }
  bool LoadedModule() const { return Loaded().find(kWindowModuleFile) != std::string::npos; }

  test::TempDir dir_;
};

TEST_F(WindowModuleTest, AConversionLoadsNoQtEvenWithADisplayNamed) {
  const fs::path png = dir_ / "logo.png";
  test::WriteFile(png, test::EncodePng(test::MakeImage(3, 2, [](uint32_t, uint32_t) {
                       return test::Rgba{10, 20, 30, 255};
                     })));
  const ProgramResult result = Run(PngLine(png), kUnreachableDisplay);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(dir_ / "tmpPic.bmp"));
  EXPECT_FALSE(LoadedModule());
  EXPECT_FALSE(LoadedQt());
}

TEST_F(WindowModuleTest, AConversionThatFailsWithNoDisplayReportsOnStandardErrorOnly) {
  const ProgramResult result = Run(PngLine(dir_ / "missing.png"), "");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("error 999: Error loading picture"), std::string::npos) << result.err;
  EXPECT_FALSE(LoadedQt());
}

// A person at a terminal, with a display named, is shown the report in a box
// as well: the module is loaded for it.
TEST_F(WindowModuleTest, AConversionThatFailsWithAnUnreachableDisplayEndsWithoutABox) {
  const ProgramResult result = Run(PngLine(dir_ / "missing.png"), kUnreachableDisplay, ErrorTo::kTerminal);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("error 999: Error loading picture"), std::string::npos) << result.err;
  // Loaded for the box alone, which could not be shown.
  EXPECT_TRUE(LoadedModule());
}

// A caller that reads standard error has the report, and waits for the
// program to end: no box is tried, though a display is named.
TEST_F(WindowModuleTest, AConversionThatFailsWithItsStandardErrorReadByTheCallerTriesNoBox) {
  for (const ErrorTo error_to : {ErrorTo::kFile, ErrorTo::kPipe}) {
    const ProgramResult result = Run(PngLine(dir_ / "missing.png"), kUnreachableDisplay, error_to);
    EXPECT_EQ(result.status, 1);
    if (error_to == ErrorTo::kFile) {
      EXPECT_NE(result.err.find("error 999: Error loading picture"), std::string::npos) << result.err;
    }
    EXPECT_FALSE(LoadedModule()) << (error_to == ErrorTo::kFile ? "file" : "pipe");
  }
}

TEST_F(WindowModuleTest, TheWindowWithNoDisplayNamedEndsWithStatus3WithoutLoadingQt) {
  const ProgramResult result = Run("x", "");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err,
            "pic2bmp: nothing to convert, and no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY "
            "is set)\n");
  EXPECT_FALSE(LoadedQt());
}

// The module loads into the real executable (every program symbol it needs
// resolves at once), and Qt's failure to connect ends nothing but the try.
TEST_F(WindowModuleTest, TheWindowWithAnUnreachableDisplayEndsWithStatus3AndOneLine) {
  const ProgramResult result = Run("x", kUnreachableDisplay);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "pic2bmp: nothing to convert, and no display could be connected to open the window on\n");
  EXPECT_TRUE(LoadedModule());
}

}  // namespace
}  // namespace pic2bmp
