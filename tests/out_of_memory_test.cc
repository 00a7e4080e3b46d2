// A valid picture within the size limits can still need more memory than
// there is. Then it is the allocation that fails, and the program must end
// as it does for any picture it cannot load: an error, a failing status, and
// the old bitmap as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/bounded_run.h"
#include "support/encode_gif.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

// 12000 x 12000 pixels on the GIF's logical screen, from a two-pixel frame:
// a file of a few dozen bytes whose bitmap alone takes 432 MB, more than the
// 256 MiB of address space the bounded run allows.
std::vector<uint8_t> WideScreenGif() {
  return EncodeGif({{MakeImage(2, 1, [](uint32_t x, uint32_t) { return Rgba{255, uint8_t(x * 255), 0, 255}; })}},
                   {12000, 12000});
}

TEST(OutOfMemoryTest, APictureThatDoesNotFitEndsWithAnErrorAndKeepsTheOldBitmap) {
  if (!BoundedRun({}).address_space_limit) {
    GTEST_SKIP() << "AddressSanitizer's shadow memory rules out an address-space limit";
  }
  struct Route {
    const char* name;
    std::string (*line)(const std::string& path);
    std::string expected;  // the start of the error line, up to the picture's path
  };
  const Route routes[] = {
      {"PNG route", [](const std::string& p) { return PngRouteLine(p); },
       "pic2bmp: error 999: Error loading picture "},
      {"JPG route", [](const std::string& p) { return JpgRouteLine(p); },
       "pic2bmp: error 7: Out of memory: "},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    TempDir folder;
    const fs::path picture = folder / "wide.gif";
    WriteFile(picture, WideScreenGif());
    WriteFile(folder / "tmpPic.bmp", {'o', 'l', 'd'});
    const ProgramResult result = RunProgram(Pic2bmpExecutable(), {route.line(picture.string())}, BoundedRun(folder.path()));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err.rfind(route.expected + picture.string(), 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
  }
}

}  // namespace
}  // namespace pic2bmp::test
