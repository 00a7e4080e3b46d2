// The program away from its build folder: installed under a prefix of its
// own it finds its modules in lib/pic2bmp/ beside its bin/; copied alone it
// converts what needs no module and says why a TIFF cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/bmp_file.h"
#include "support/encode_png.h"
#include "support/encode_tiff.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

// Red, then clear: over a blue background the bitmap shows red, blue.
RgbaImage RedThenClear() {
  return MakeImage(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{}; });
}
constexpr char kBlue[] = "&H00FF0000&";

ProgramResult Convert(const fs::path& program, const fs::path& picture) {
  ProgramOptions options;
  options.working_directory = picture.parent_path();
  return RunProgram(program, {PngRouteLine(picture.string(), kBlue)}, options);
}

void ExpectRedThenBlue(const fs::path& bitmap) {
  const auto bmp = ParseBmp24(ReadFile(bitmap));
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->width, 2);
  ASSERT_EQ(bmp->height, 1);
  EXPECT_EQ((std::vector<uint8_t>(bmp->at(0, 0), bmp->at(0, 0) + 6)), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
}

class InstalledProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramResult install = RunProgram(
        PIC2BMP_CMAKE_COMMAND, {"--install", Pic2bmpExecutable().parent_path().string(), "--prefix", prefix_.string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
  }

  TempDir scratch_;
  const fs::path prefix_ = scratch_ / "prefix";
  const fs::path program_ = prefix_ / "bin" / "pic2bmp";
};

TEST_F(InstalledProgramTest, ReadsATiffThroughTheModuleInItsLibFolder) {
  const fs::path picture = scratch_ / "picture.tif";
  WriteFile(picture, EncodeTiff(RedThenClear()));
  const ProgramResult result = Convert(program_, picture);
  ASSERT_EQ(result.status, 0) << result.err;
  ExpectRedThenBlue(scratch_ / "tmpPic.bmp");
}

TEST_F(InstalledProgramTest, LoadsTheWindowModuleFromItsLibFolder) {
  if (!fs::exists(prefix_ / "lib" / "pic2bmp" / "libpic2bmp_window.so")) GTEST_SKIP() << "built without the window";
  ProgramOptions options;
  options.working_directory = scratch_.path();
  options.environment["DISPLAY"] = ":4273";  // no X server answers to it
  options.environment["WAYLAND_DISPLAY"] = std::nullopt;
  options.environment["QT_QPA_PLATFORM"] = std::nullopt;
  const ProgramResult result = RunProgram(program_, {"x"}, options);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "pic2bmp: nothing to convert, and no display could be connected to open the window on\n");
}

TEST(LoneProgramTest, ConvertsAPngButSaysWhyItCannotReadATiff) {
  TempDir scratch;
  const fs::path program = scratch / "pic2bmp";
  fs::copy_file(Pic2bmpExecutable(), program);

  const fs::path png = scratch / "picture.png";
  WriteFile(png, EncodePng(RedThenClear()));
  const ProgramResult converted = Convert(program, png);
  ASSERT_EQ(converted.status, 0) << converted.err;
  ExpectRedThenBlue(scratch / "tmpPic.bmp");

  const fs::path tiff = scratch / "picture.tif";
  WriteFile(tiff, EncodeTiff(RedThenClear()));
  const ProgramResult refused = Convert(program, tiff);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("(this build cannot read TIFF: libpic2bmp_tiff.so is neither in " +
                             scratch.path().string() + "/ nor in " + scratch.path().string() + "/../lib/pic2bmp/)"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace pic2bmp::test
