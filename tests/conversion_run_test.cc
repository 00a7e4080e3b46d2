// The program as a calling program sees it: started with a command line in a
// scratch folder, judged by its exit status, its standard error and the
// bitmap it leaves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/bmp_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

// A 3 x 2 BMP, 24 bits, bottom-up: the JPG route's input with known pixels.
std::vector<uint8_t> SmallBmp() {
  return {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                       // file header
          40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,       // 3 x 2, 24 bits
          24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          // Bottom row: blue, green, red; top row: white, black, grey. BGR order.
          255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};
}

struct Rgb8 {
  uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};
Rgb8 PixelAt(const Bmp24& bmp, int x, int y) {
  const uint8_t* p = bmp.at(x, y);
  return {p[0], p[1], p[2]};
}

class ConversionRunTest : public ::testing::Test {
 protected:
  ProgramResult Run(const std::vector<std::string>& arguments, const fs::path& cwd = {}) {
    ProgramOptions options;
    options.working_directory = cwd.empty() ? scratch_.path() : cwd;
    // A run that converts must never need a display.
    options.environment["DISPLAY"] = std::nullopt;
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    options.environment["QT_QPA_PLATFORM"] = std::nullopt;
    return RunProgram(Pic2bmpExecutable(), arguments, options);
  }
  fs::path Folder(const std::string& name) {
    fs::create_directories(scratch_ / name);
    return scratch_ / name;
  }
  fs::path CopySample(const fs::path& target) {
    fs::copy_file(SourceFile("samples/logo.png"), target);
    return target;
  }
  static std::optional<Bmp24> BitmapIn(const fs::path& folder) {
    const fs::path file = folder / "tmpPic.bmp";
    if (!fs::is_regular_file(file)) return std::nullopt;
    return ParseBmp24(ReadFile(file));
  }

  TempDir scratch_;
};

// The sample logo's corners are transparent and its centre is the gold star.
constexpr Rgb8 kStarGold{255, 204, 0};

TEST_F(ConversionRunTest, PngIsDrawnOverTheBackgroundIntoItsOwnFolder) {
  const fs::path png = CopySample(Folder("logos") / "home.png");
  const ProgramResult result = Run({PngRouteLine(png.string())});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto bmp = BitmapIn(scratch_ / "logos");
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->width, 256);
  EXPECT_EQ(bmp->height, 256);
  EXPECT_EQ(PixelAt(*bmp, 0, 0), (Rgb8{255, 0, 0}));
  EXPECT_EQ(PixelAt(*bmp, 128, 128), kStarGold);
  EXPECT_FALSE(fs::exists(scratch_ / "tmpPic.bmp")) << "nothing goes into the working directory";
}

TEST_F(ConversionRunTest, EmptyCommandLineConvertsTheDefaultPictureOverWhite) {
  // The built-in line names a Windows path; here its backslashes are part of
  // one file name in the working directory, and the bitmap goes beside it.
  CopySample(scratch_ / "C:\\ZELMIK\\photos\\Kestrovia Wildcats1.png");
  const ProgramResult result = Run({});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto bmp = BitmapIn(scratch_.path());
  ASSERT_TRUE(bmp);
  EXPECT_EQ(PixelAt(*bmp, 0, 0), (Rgb8{255, 255, 255}));
  EXPECT_EQ(PixelAt(*bmp, 128, 128), kStarGold);
}

TEST_F(ConversionRunTest, JpgRouteKeepsThePictureAsItIs) {
  const fs::path source = Folder("pics") / "away.jpg";  // a BMP: formats are told by their bytes
  WriteFile(source, SmallBmp());
  const ProgramResult result = Run({JpgRouteLine(source.string())});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto bmp = BitmapIn(scratch_ / "pics");
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->width, 3);
  ASSERT_EQ(bmp->height, 2);
  EXPECT_EQ(PixelAt(*bmp, 0, 0), (Rgb8{255, 255, 255}));
  EXPECT_EQ(PixelAt(*bmp, 2, 0), (Rgb8{128, 128, 128}));
  EXPECT_EQ(PixelAt(*bmp, 0, 1), (Rgb8{0, 0, 255}));
  EXPECT_EQ(PixelAt(*bmp, 2, 1), (Rgb8{255, 0, 0}));
}

TEST_F(ConversionRunTest, FoldersNamedLikeKeywordsAreOrdinaryFolders) {
  // "/backups" holds "/back", and "fileJPG" is a folder too: still the logo over white.
  const fs::path png = CopySample(Folder("backups/fileJPG") / "home.png");
  const ProgramResult png_run = Run({PngRouteLine(png.string(), "&H00FFFFFF&")});
  ASSERT_EQ(png_run.status, 0) << png_run.err;
  const auto over_white = BitmapIn(png.parent_path());
  ASSERT_TRUE(over_white);
  EXPECT_EQ(PixelAt(*over_white, 0, 0), (Rgb8{255, 255, 255}));

  const fs::path jpg = Folder("back/sports") / "away.jpg";
  WriteFile(jpg, SmallBmp());
  // A JPG run may leave "/back" out.
  const ProgramResult jpg_run = Run({"/sport x /filePNG  /fileJPG " + jpg.string()});
  ASSERT_EQ(jpg_run.status, 0) << jpg_run.err;
  EXPECT_TRUE(BitmapIn(jpg.parent_path()));
}

TEST_F(ConversionRunTest, WhenBothAreNamedOnlyThePngIsConverted) {
  const fs::path png = CopySample(Folder("a") / "home.png");
  const fs::path jpg = Folder("b") / "away.jpg";
  WriteFile(jpg, SmallBmp());
  const ProgramResult result =
      Run({"/sport x /filePNG " + png.string() + " /fileJPG " + jpg.string() + " /back &H00FFFFFF&"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(BitmapIn(scratch_ / "a"));
  EXPECT_FALSE(fs::exists(scratch_ / "b" / "tmpPic.bmp"));
}

TEST_F(ConversionRunTest, RelativePathWritesIntoTheWorkingDirectory) {
  CopySample(scratch_ / "logo.png");
  const ProgramResult result = Run({"/sport x /filePNG logo.png /fileJPG  /back 255"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(BitmapIn(scratch_.path()));
}

TEST_F(ConversionRunTest, ArgumentsArriveJoinedBySingleSpaces) {
  const fs::path png = CopySample(Folder("logos") / "home.png");
  const ProgramResult result = Run({"/sport", "x", "/filePNG", png.string(), "/fileJPG", "/back", "255"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(BitmapIn(scratch_ / "logos"));
}

TEST_F(ConversionRunTest, ExistingBitmapIsReplaced) {
  const fs::path folder = Folder("logos");
  WriteFile(folder / "tmpPic.bmp", {'o', 'l', 'd'});
  const fs::path png = CopySample(folder / "home.png");
  const ProgramResult result = Run({PngRouteLine(png.string())});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(BitmapIn(folder));
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_TRUE(entry.path().filename() == "tmpPic.bmp" || entry.path().filename() == "home.png")
        << "left behind: " << entry.path();
  }
}

TEST_F(ConversionRunTest, MissingPictureEndsWithTheLoadingErrorAndWritesNothing) {
  const fs::path folder = Folder("logos");
  WriteFile(folder / "tmpPic.bmp", {'o', 'l', 'd'});
  const std::string missing = (folder / "missing.png").string();
  const ProgramResult result = Run({PngRouteLine(missing)});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("pic2bmp: error 999: Error loading picture " + missing, 0), 0) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(ConversionRunTest, UnwritableTargetFailsWithStatusTwoAndKeepsWhatWasThere) {
  const fs::path folder = Folder("logos");
  fs::create_directory(folder / "tmpPic.bmp");
  WriteFile(folder / "tmpPic.bmp" / "inside", {'x'});
  const fs::path png = CopySample(folder / "home.png");
  const ProgramResult result = Run({PngRouteLine(png.string())});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("cannot write " + (folder / "tmpPic.bmp").string()), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp" / "inside"), (std::vector<uint8_t>{'x'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "a replacement file was left";
}

TEST_F(ConversionRunTest, ReadOnlyBitmapIsNotReplaced) {
  const fs::path folder = Folder("shared");
  const fs::path png = CopySample(folder / "home.png");
  WriteFile(folder / "tmpPic.bmp", {'o', 'l', 'd'});
  fs::permissions(folder / "tmpPic.bmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folder is everybody's: only the file's own protection stands in the way.
  fs::permissions(scratch_.path(), fs::perms::all);
  fs::permissions(folder, fs::perms::all);
  const std::string line = PngRouteLine(png.string());
  ProgramResult result;
  if (::geteuid() == 0) {
    // Permissions do not bind root, so the program runs as nobody.
    result = RunProgram("/usr/bin/setpriv",
                        {"--reuid=65534", "--regid=65534", "--clear-groups", Pic2bmpExecutable().string(), line});
  } else {
    result = Run({line});
  }
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(ConversionRunTest, NothingNamedNeedsTheWindowWhichCannotOpenWithoutADisplay) {
  const ProgramResult result = Run({"x /back &H000000FF&"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_FALSE(fs::exists(scratch_ / "tmpPic.bmp"));
}

TEST_F(ConversionRunTest, HelpAndVersionAreOnlyTakenAsTheSoleArgument) {
  const ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: pic2bmp"), std::string::npos);
  const ProgramResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("pic2bmp ", 0), 0);
  // With more on the line it is a command line like any other: no picture
  // is named, so the window is wanted.
  EXPECT_EQ(Run({"--help", "/back", "255"}).status, 3);
}

// A newcomer's guesses at a flag get one line naming --help and the usage
// status, not the window: the display named here is not there, so a window
// that were tried would end with status 3.
TEST_F(ConversionRunTest, ALoneUnknownOptionNamesHelpAndEndsWithTheUsageStatus) {
  ProgramOptions options;
  options.working_directory = scratch_.path();
  options.environment["DISPLAY"] = ":4273";
  options.environment["WAYLAND_DISPLAY"] = std::nullopt;
  options.environment["QT_QPA_PLATFORM"] = std::nullopt;
  for (const std::string flag : {"-h", "--hlep", "-help", "-", "--version=1"}) {
    SCOPED_TRACE(flag);
    const ProgramResult result = RunProgram(Pic2bmpExecutable(), {flag}, options);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.err, "pic2bmp: unknown option '" + flag + "'; try 'pic2bmp --help'\n");
    EXPECT_EQ(result.out, "");
  }
  // A line that goes on after its first word is a command line, whatever
  // that word is: no picture is named, so the window is wanted.
  EXPECT_EQ(Run({"-h", "/back", "255"}).status, 3);
  EXPECT_EQ(Run({"-h /back 255"}).status, 3);
}

TEST_F(ConversionRunTest, ConversionLoadsNoWindowToolkit) {
  const fs::path png = CopySample(scratch_ / "logo.png");
  ProgramOptions options;
  options.working_directory = scratch_.path();
  options.environment["LD_DEBUG"] = "libs";
  const ProgramResult result =
      RunProgram(Pic2bmpExecutable(), {PngRouteLine(png.string())}, options);
  ASSERT_EQ(result.status, 0);
  ASSERT_NE(result.err.find("calling init"), std::string::npos) << "the loader's report is missing";
  EXPECT_EQ(result.err.find("libQt"), std::string::npos);
  EXPECT_EQ(result.err.find("pic2bmp_window"), std::string::npos);
}

}  // namespace
}  // namespace pic2bmp::test
