// The program away from its build folder: installed under a prefix of its
// own it finds its modules in lib/pic2bmp/ beside its bin/; copied alone it
// converts what needs no module (a PNG, a JPEG, a GIF) and says why a TIFF
// cannot be read.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/encode_gif.h"
#include "support/encode_jxl.h"
#include "support/encode_png.h"
#include "support/encode_tiff.h"
#include "support/flat_jpeg.h"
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

// A bitmap's size and pixels, red green blue, top row first.
struct Bitmap24 {
  int width, height;
  std::vector<uint8_t> rgb;
};
const Bitmap24 kRedThenBlue{2, 1, {255, 0, 0, 0, 0, 255}};

void ExpectBitmap(const fs::path& file, const Bitmap24& expected) {
  const auto bmp = ParseBmp24(ReadFile(file));
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->width, expected.width);
  ASSERT_EQ(bmp->height, expected.height);
  EXPECT_EQ(bmp->rgb, expected.rgb);
}

// A picture of each format whose library the program does not load itself,
// and its bitmap over blue: JPEG's and GIF's are linked into the program,
// TIFF's is loaded by its module.
struct LibraryPicture {
  const char* format;
  // Null for a decoder linked in.
  const char* module;
  const char* file;
  std::vector<uint8_t> bytes;
  Bitmap24 bitmap;
};

std::vector<LibraryPicture> LibraryPictures() {
  // JPEG holds no clear pixels: one grey block, which every decoder gives
  // back at its very level.
  const auto grey = [](uint32_t, uint32_t) { return std::array<uint8_t, 3>{200, 128, 128}; };
  std::vector<LibraryPicture> pictures = {
      {"JPEG", nullptr, "picture.jpg", FlatJpeg(1, 1, true, grey), {8, 8, std::vector<uint8_t>(8 * 8 * 3, 200)}},
      {"GIF", nullptr, "picture.gif", EncodeGif(RedThenClear()), kRedThenBlue},
      {"TIFF", "libpic2bmp_tiff.so", "picture.tif", EncodeTiff(RedThenClear()), kRedThenBlue},
  };
  if (JxlToolsAvailable()) {
    pictures.push_back(
        {"JPEG XL", "libpic2bmp_jpegxl.so", "picture.jxl", EncodeJxl(RedThenClear(), {"-d", "0"}), kRedThenBlue});
  }
  return pictures;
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

TEST_F(InstalledProgramTest, ReadsEachFormatLinkedInOrThroughItsModuleInItsLibFolder) {
  for (const LibraryPicture& picture : LibraryPictures()) {
    SCOPED_TRACE(picture.format);
    const fs::path file = scratch_ / picture.file;
    WriteFile(file, picture.bytes);
    const ProgramResult result = Convert(program_, file);
    ASSERT_EQ(result.status, 0) << result.err;
    ExpectBitmap(scratch_ / "tmpPic.bmp", picture.bitmap);
  }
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

TEST(LoneProgramTest, ConvertsWhatIsLinkedInButSaysWhyItCannotReadWhatNeedsAModule) {
  TempDir scratch;
  const fs::path program = scratch / "pic2bmp";
  fs::copy_file(Pic2bmpExecutable(), program);

  const fs::path png = scratch / "picture.png";
  WriteFile(png, EncodePng(RedThenClear()));
  const ProgramResult converted = Convert(program, png);
  ASSERT_EQ(converted.status, 0) << converted.err;
  ExpectBitmap(scratch / "tmpPic.bmp", kRedThenBlue);

  const std::string folder = scratch.path().string();
  for (const LibraryPicture& picture : LibraryPictures()) {
    SCOPED_TRACE(picture.format);
    const fs::path file = scratch / picture.file;
    WriteFile(file, picture.bytes);
    if (!picture.module) {
      const ProgramResult linked_in = Convert(program, file);
      ASSERT_EQ(linked_in.status, 0) << linked_in.err;
      ExpectBitmap(scratch / "tmpPic.bmp", picture.bitmap);
      continue;
    }
    const ProgramResult refused = Convert(program, file);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(std::string("(this build cannot read ") + picture.format + ": " + picture.module +
                               " is neither in " + folder + "/ nor in " + folder + "/../lib/pic2bmp/)"),
              std::string::npos)
        << refused.err;
  }
}

// The program alone, as the pic2bmp package installs it without
// pic2bmp-window: a display is named, and the one line says what to install.
TEST(LoneProgramTest, WithADisplayNamedSaysWhichPackageHoldsTheWindow) {
  TempDir scratch;
  const fs::path program = scratch / "pic2bmp";
  fs::copy_file(Pic2bmpExecutable(), program);
  ProgramOptions options;
  options.working_directory = scratch.path();
  options.environment["DISPLAY"] = ":4273";
  options.environment["WAYLAND_DISPLAY"] = std::nullopt;
  options.environment["QT_QPA_PLATFORM"] = std::nullopt;
  const ProgramResult result = RunProgram(program, {"x"}, options);
  const std::string folder = scratch.path().string();
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "pic2bmp: nothing to convert, and the window cannot be opened: this build has no window: "
                        "libpic2bmp_window.so is neither in " + folder + "/ nor in " + folder +
                        "/../lib/pic2bmp/; install the pic2bmp-window package\n");
}

}  // namespace
}  // namespace pic2bmp::test
