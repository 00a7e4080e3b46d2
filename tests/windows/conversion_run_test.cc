// pic2bmp.exe as a Windows caller starts it: an exact command line through
// CreateProcessW, files on drive C: (the prefix's) and Z: (the Unix root),
// judged by the exit status, standard error and the bitmap left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/encode_bmp.h"
#include "support/flat_jpeg.h"
#include "support/plain_gif.h"
#include "support/rgba_image.h"
#include "support/run_program.h"
#include "support/stored_png.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A logo: a clear band (whose colour must not show), a half-clear band and
// opaque colours.
RgbaImage Logo() {
  return MakeImage(16, 8, [](uint32_t x, uint32_t y) {
    if (x < 4) return Rgba{10, 200, 30, 0};
    if (x < 8) return Rgba{200, 40, 90, 128};
    return Rgba{static_cast<uint8_t>(x * 15), static_cast<uint8_t>(y * 30), 100, 255};
  });
}

Bytes PngOf(const RgbaImage& image) {
  PngLayout layout;
  layout.width = image.width;
  layout.height = image.height;
  layout.rows = image.rgba;
  return StoredPng(layout);
}

// `image` drawn over `back`, each channel blended by its alpha.
RgbaImage Over(const RgbaImage& image, Rgba back) {
  RgbaImage drawn = image;
  for (size_t i = 0; i < drawn.rgba.size(); i += 4) {
    const double alpha = drawn.rgba[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c) {
      drawn.rgba[i + c] = static_cast<uint8_t>(std::lround(drawn.rgba[i + c] * alpha + back[c] * (1 - alpha)));
    }
    drawn.rgba[i + 3] = 255;
  }
  return drawn;
}

// The largest difference of a colour channel; 256 when the sizes differ.
int MaxDifference(const Bmp24& bmp, const RgbaImage& expected) {
  if (bmp.width != static_cast<int32_t>(expected.width) || bmp.height != static_cast<int32_t>(expected.height)) {
    return 256;
  }
  int worst = 0;
  for (uint32_t y = 0; y < expected.height; ++y) {
    for (uint32_t x = 0; x < expected.width; ++x) {
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(bmp.at(x, y)[c] - expected.at(x, y)[c]));
    }
  }
  return worst;
}

// `bmp` is `image` drawn over `back`: clear and opaque pixels exactly, the
// others blended within one.
void ExpectDrawnOver(const Bmp24& bmp, const RgbaImage& image, Rgba back) {
  ASSERT_EQ(bmp.width, static_cast<int32_t>(image.width));
  ASSERT_EQ(bmp.height, static_cast<int32_t>(image.height));
  const RgbaImage drawn = Over(image, back);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t alpha = image.at(x, y)[3];
      const int tolerance = alpha == 0 || alpha == 255 ? 0 : 1;
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(bmp.at(x, y)[c], drawn.at(x, y)[c], tolerance) << "at " << x << ", " << y << " alpha " << +alpha;
      }
    }
  }
}

std::optional<Bmp24> BitmapIn(const fs::path& folder) {
  if (!fs::is_regular_file(folder / "tmpPic.bmp")) return std::nullopt;
  return ParseBmp24(ReadFile(folder / "tmpPic.bmp"));
}

std::string PngLine(const fs::path& png, const std::string& back = "&H00FFFFFF&") {
  return PngRouteLine(PathBytes(png), back);
}
std::string JpgLine(const fs::path& picture) { return JpgRouteLine(PathBytes(picture)); }

// This build's pic2bmp.exe, its path the first word of its command line.
ProgramResult RunPic2bmp(const std::vector<std::string>& arguments, const ProgramOptions& options = {}) {
  return RunProgram(Pic2bmpExecutable(), arguments, options);
}

// The error report's form: one line, ending in the system's code.
void ExpectOneLineStarting(const ProgramResult& result, const std::string& start) {
  EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(result.err.ends_with(")\n")) << result.err;
}

constexpr Rgba kWhite{255, 255, 255, 255};
// Wine shows the Unix root as drive Z:.
const fs::path kUnixSide = L"Z:\\tmp";

TEST(ConversionRunTest, PngIsDrawnOverTheBackgroundIntoItsOwnFolderOnEitherDrive) {
  // The caller's own example line, on C:, and the same on Z:.
  const TempDir logos = TempDir::At(L"C:\\logos");
  const TempDir unix_side = TempDir::In(kUnixSide);
  for (const fs::path& folder : {logos.path(), unix_side.path()}) {
    SCOPED_TRACE(folder.string());
    WriteFile(folder / "home.png", PngOf(Logo()));
    const ProgramResult result = RunPic2bmp({PngLine(folder / "home.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto bmp = BitmapIn(folder);
    ASSERT_TRUE(bmp);
    ExpectDrawnOver(*bmp, Logo(), kWhite);
    EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"home.png", "tmpPic.bmp"}));
  }
}

TEST(ConversionRunTest, EmptyArgumentStringConvertsTheBuiltInPicture) {
  const TempDir photos = TempDir::At(L"C:\\ZELMIK\\photos");
  WriteFile(photos / "Kestrovia Wildcats1.png", PngOf(Logo()));
  const ProgramResult result = RunPic2bmp({});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto bmp = BitmapIn(photos.path());
  ASSERT_TRUE(bmp);
  ExpectDrawnOver(*bmp, Logo(), kWhite);
}

TEST(ConversionRunTest, JpgRouteKeepsThePicturesPixels) {
  const TempDir folder;
  struct Case {
    const char* name;
    Bytes file;
    RgbaImage expected;
    int tolerance;
  };
  std::vector<Case> cases;
  const RgbaImage pattern = TestPattern(7, 5);
  cases.push_back({"BMP, our own reader", EncodeBmp(pattern), pattern, 0});

  // The general route shows a GIF's transparent index as its table colour.
  const RgbaImage few = FewColours(9, 4, 5);
  GifLayout gif{9, 4, Bytes(256 * 3), {}, 0};
  for (uint32_t y = 0; y < few.height; ++y) {
    for (uint32_t x = 0; x < few.width; ++x) {
      const auto index = static_cast<uint8_t>((x + y * 3) % 5);
      gif.indices.push_back(index);
      std::copy_n(few.at(x, y), 3, &gif.palette[index * 3]);
    }
  }
  cases.push_back({"GIF, giflib", PlainGif(gif), few, 0});

  // Flat blocks, which every decoder gives back at their levels; YCbCr to
  // RGB in fixed point may round by one.
  const auto levels = [](uint32_t bx, uint32_t by) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(30 + bx * 40), static_cast<uint8_t>(100 + by * 20),
                                  static_cast<uint8_t>(160 - bx * 10)};
  };
  const RgbaImage blocks = MakeImage(24, 16, [&](uint32_t x, uint32_t y) {
    const auto [luma, cb, cr] = levels(x / 8, y / 8);
    const auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return Rgba{clamp(luma + 1.402 * (cr - 128)), clamp(luma - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
                clamp(luma + 1.772 * (cb - 128)), 255};
  });
  cases.push_back({"JPEG, libjpeg", FlatJpeg(3, 2, false, levels), blocks, 1});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(folder / "away.jpg", c.file);
    const ProgramResult result = RunPic2bmp({JpgLine(folder / "away.jpg")});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto bmp = BitmapIn(folder.path());
    ASSERT_TRUE(bmp);
    EXPECT_LE(MaxDifference(*bmp, c.expected), c.tolerance);
  }
}

TEST(ConversionRunTest, AMissingPictureEndsWithTheLoadingErrorAndChangesNothing) {
  const TempDir folder;
  const Bytes old_bitmap = EncodeBmp(TestPattern(3, 2));
  WriteFile(folder / "tmpPic.bmp", old_bitmap);
  // The rendering route has one error for any picture it cannot load; the
  // general loader's number says why.
  for (const fs::path& missing : {folder / "gone.png", folder / "nowhere" / "gone.png"}) {
    SCOPED_TRACE(missing.string());
    const ProgramResult png = RunPic2bmp({PngLine(missing)});
    EXPECT_EQ(png.status, 1);
    ExpectOneLineStarting(png, "pic2bmp: error 999: Error loading picture " + PathBytes(missing) + " (");
    const ProgramResult jpg = RunPic2bmp({JpgLine(missing)});
    EXPECT_EQ(jpg.status, 1);
    ExpectOneLineStarting(jpg, "pic2bmp: error 53: File not found: " + PathBytes(missing) + " (");
  }
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), old_bitmap);
  EXPECT_EQ(NamesIn(folder.path()), std::set<std::string>{"tmpPic.bmp"});
}

// Holds a file open, while this lives, as a reader that shares it for
// reading only: without FILE_SHARE_DELETE it can be neither deleted nor
// replaced.
class HeldOpen {
 public:
  explicit HeldOpen(const fs::path& path)
      : file_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }
  bool open() const { return file_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE file_;
};

TEST(ConversionRunTest, AnUnwritableBitmapEndsWithStatusTwoAndKeepsTheOldOne) {
  const Bytes old_bitmap = EncodeBmp(TestPattern(3, 2));
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> block;
    const char* code;  // the system's, at the end of the reason
  };
  const Case cases[] = {
      {"read-only",
       [&](const fs::path& target) {
         WriteFile(target, old_bitmap);
         ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
       },
       "(0x00000005)"},
      {"a folder in its place",
       [&](const fs::path& target) {
         fs::create_directory(target);
         WriteFile(target / "inside", old_bitmap);
       },
       "(0x00000005)"},
  };
  for (const fs::path& parent : {fs::temp_directory_path(), kUnixSide}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in " + parent.string());
      const TempDir folder = TempDir::In(parent);
      WriteFile(folder / "home.png", PngOf(Logo()));
      const fs::path target = folder / "tmpPic.bmp";
      c.block(target);
      const auto before = NamesIn(folder.path());
      const ProgramResult result = RunPic2bmp({PngLine(folder / "home.png")});
      EXPECT_EQ(result.status, 2) << result.err;
      EXPECT_EQ(result.err.rfind("pic2bmp: cannot write " + PathBytes(target) + ": Path/File access error: ", 0), 0u)
          << result.err;
      EXPECT_TRUE(result.err.ends_with(std::string(" ") + c.code + "\n")) << result.err;
      EXPECT_EQ(NamesIn(folder.path()), before) << "a replacement file was left beside it";
      EXPECT_EQ(ReadFile(fs::is_directory(target) ? target / "inside" : target), old_bitmap);
    }
  }
}

TEST(ConversionRunTest, ABitmapHeldOpenByAReaderIsNotReplacedUnderIt) {
  const TempDir folder;
  const Bytes old_bitmap = EncodeBmp(TestPattern(3, 2));
  WriteFile(folder / "home.png", PngOf(Logo()));
  WriteFile(folder / "tmpPic.bmp", old_bitmap);
  {
    const HeldOpen reader(folder / "tmpPic.bmp");
    ASSERT_TRUE(reader.open());
    const ProgramResult result = RunPic2bmp({PngLine(folder / "home.png")});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err.rfind("pic2bmp: cannot write " + PathBytes(folder / "tmpPic.bmp") + ": Path/File access error: ",
                                 0),
              0u)
        << result.err;
    EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), old_bitmap);
    EXPECT_EQ(NamesIn(folder.path()), (std::set<std::string>{"home.png", "tmpPic.bmp"}));
  }
  // Once the reader has closed its handle, the next run replaces it.
  EXPECT_EQ(RunPic2bmp({PngLine(folder / "home.png")}).status, 0);
  EXPECT_TRUE(BitmapIn(folder.path()));
}

TEST(ConversionRunTest, SpacesQuotesAndAmpersandsReachTheProgramAsTyped) {
  const TempDir folder;
  const fs::path team = folder / L"Home Team & Co \u00C9quipe";
  fs::create_directory(team);
  WriteFile(team / L"logo 1 \u2603.png", PngOf(Logo()));

  // The reader takes everything between the keywords: spaces, "&" and quotes
  // in the text are the caller's, not the shell's.
  const ProgramResult spaced = RunPic2bmp({"/sport \"Home & Away\" /filePNG " + PathBytes(team / L"logo 1 \u2603.png") +
                                    " /fileJPG  /back &H00FFFFFF&"});
  ASSERT_EQ(spaced.status, 0) << spaced.err;
  EXPECT_TRUE(BitmapIn(team));

  // Quotes around a path are part of it: there is no such file.
  const fs::path quoted = team / L"logo 1 \u2603.png";
  const ProgramResult in_quotes = RunPic2bmp({"/sport x /filePNG \"" + PathBytes(quoted) + "\" /fileJPG  /back 0"});
  EXPECT_EQ(in_quotes.status, 1);
  ExpectOneLineStarting(in_quotes, "pic2bmp: error 999: Error loading picture \"" + PathBytes(quoted) + "\" (");
}

// The options read the lone argument that the system's own reader gives
// the program, as on Linux: --help and --version, and any other that starts
// with '-' is refused with one line naming --help.
TEST(ConversionRunTest, ALoneOptionIsHelpVersionOrRefusedWithTheUsageStatus) {
  const ProgramResult help = RunPic2bmp({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: pic2bmp", 0), 0u) << help.out;
  const ProgramResult version = RunPic2bmp({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("pic2bmp ", 0), 0u) << version.out;
  for (const std::string flag : {"-h", "--hlep", "-"}) {
    SCOPED_TRACE(flag);
    const ProgramResult result = RunPic2bmp({flag});
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.err, "pic2bmp: unknown option '" + flag + "'; try 'pic2bmp --help'\n");
  }
}

TEST(ConversionRunTest, OnlyABackslashSeparatesFolders) {
  // Windows opens a path written with "/", but the program's folder is
  // everything up to the last "\": here none, so the working directory.
  const TempDir folder;
  fs::create_directory(folder / "pics");
  WriteFile(folder / "pics" / "home.png", PngOf(Logo()));
  std::string slashed = PathBytes(folder / "pics" / "home.png");
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  ProgramOptions in_the_folder;
  in_the_folder.working_directory = folder.path();
  const ProgramResult result = RunPic2bmp({"/sport x /filePNG " + slashed + " /fileJPG  /back 0"}, in_the_folder);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(BitmapIn(folder.path()));
  EXPECT_FALSE(fs::exists(folder / "pics" / "tmpPic.bmp"));
}

TEST(ConversionRunTest, TheProgramRunsAloneFromAFolderOfItsOwn) {
  // Copied by itself under "Program Files": no file beside it, and a quoted
  // program name with spaces in the command line.
  const TempDir installed = TempDir::In(L"C:\\Program Files");
  const fs::path program = installed / "pic2bmp.exe";
  fs::copy_file(Pic2bmpExecutable(), program);
  const TempDir folder;
  WriteFile(folder / "home.png", PngOf(Logo()));
  const ProgramResult result = RunProgram(program, {PngLine(folder / "home.png", "255")});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto bmp = BitmapIn(folder.path());
  ASSERT_TRUE(bmp);
  ExpectDrawnOver(*bmp, Logo(), Rgba{255, 0, 0, 255});
}

}  // namespace
}  // namespace pic2bmp::test
