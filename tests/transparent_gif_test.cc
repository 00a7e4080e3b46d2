// A GIF's transparent index names a colour too. The JPG route shows pictures
// without transparency, so that colour is what it must show; the PNG route
// draws the same pixels as clear, over the background.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/bmp_file.h"
#include "support/encode_gif.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

// The global colour table starts after the 6-byte signature and the 7-byte
// screen descriptor.
constexpr size_t kColourTable = 13;

TEST(TransparentGifTest, JpgRouteShowsTheTableColourAndPngRouteTheBackground) {
  TempDir scratch;
  // Left pixel opaque red, right pixel clear: the encoder gives the clear
  // pixels index 1, the entry after red, and writes black there.
  const RgbaImage image = MakeImage(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? Rgba{255, 0, 0, 255} : Rgba{}; });
  std::vector<uint8_t> gif = EncodeGif(image);
  ASSERT_EQ(gif[kColourTable + 3], 0);
  gif[kColourTable + 3] = 10;
  gif[kColourTable + 4] = 20;
  gif[kColourTable + 5] = 30;
  WriteFile(scratch / "picture.gif", gif);
  WriteFile(scratch / "picture.png", gif);  // the PNG route reads any format

  const std::string gif_path = (scratch / "picture.gif").string();
  const std::string png_path = (scratch / "picture.png").string();
  struct Route {
    std::string line;
    std::vector<uint8_t> right;  // the clear pixel in the bitmap, red green blue
  };
  const Route routes[] = {
      {JpgRouteLine(gif_path, "&H00FF0000&"), {10, 20, 30}},
      {PngRouteLine(png_path, "&H00FF0000&"), {0, 0, 255}},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.line);
    ProgramOptions options;
    options.working_directory = scratch.path();
    const ProgramResult result = RunProgram(Pic2bmpExecutable(), {route.line}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto bmp = ParseBmp24(ReadFile(scratch / "tmpPic.bmp"));
    ASSERT_TRUE(bmp);
    ASSERT_EQ(bmp->width, 2);
    EXPECT_EQ((std::vector<uint8_t>(bmp->at(0, 0), bmp->at(0, 0) + 3)), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ((std::vector<uint8_t>(bmp->at(1, 0), bmp->at(1, 0) + 3)), route.right);
  }
}

}  // namespace
}  // namespace pic2bmp::test
