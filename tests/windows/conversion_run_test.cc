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

#include "program_under_test.h"
#include "scratch_folder.h"
#include "support/bmp_file.h"
#include "support/encode_bmp.h"
#include "support/flat_jpeg.h"
#include "support/plain_gif.h"
#include "support/rgba_image.h"
#include "support/stored_png.h"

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
  return ParseBmp24(ReadBytes(folder / "tmpPic.bmp"));
}

Text PngLine(const fs::path& png, const Text& back = u"&H00FFFFFF&") {
  return u"/sport x /filePNG " + TextOf(png) + u" /fileJPG  /back " + back;
}
Text JpgLine(const fs::path& picture) { return u"/sport x /filePNG  /fileJPG " + TextOf(picture) + u" /back 0"; }

std::string Utf8(const fs::path& path) { return BytesFromText(TextOf(path)); }

// The error report's form: one line, ending in the system's code.
void ExpectOneLineStarting(const ProcessResult& result, const std::string& start) {
  EXPECT_EQ(result.error.rfind(start, 0), 0u) << result.error;
  EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
  EXPECT_TRUE(result.error.ends_with(")\n")) << result.error;
}

constexpr Rgba kWhite{255, 255, 255, 255};

TEST(ConversionRunTest, PngIsDrawnOverTheBackgroundIntoItsOwnFolderOnEitherDrive) {
  // The caller's own example line, on C:, and the same on Z:.
  ScratchFolder logos(L"C:\\logos");
  ScratchFolder unix_side(UniqueName(UnixTemporaryFolder()));
  for (const fs::path& folder : {logos.path(), unix_side.path()}) {
    SCOPED_TRACE(folder.string());
    WriteBytes(folder / "home.png", PngOf(Logo()));
    const ProcessResult result = RunPic2bmp(PngLine(folder / "home.png"));
    ASSERT_EQ(result.status, 0u) << result.error;
    EXPECT_EQ(result.error, "");
    const auto bmp = BitmapIn(folder);
    ASSERT_TRUE(bmp);
    ExpectDrawnOver(*bmp, Logo(), kWhite);
    EXPECT_EQ(NamesIn(folder), (std::set<std::wstring>{L"home.png", L"tmpPic.bmp"}));
  }
}

TEST(ConversionRunTest, EmptyArgumentStringConvertsTheBuiltInPicture) {
  ScratchFolder photos(L"C:\\ZELMIK\\photos");
  WriteBytes(photos / "Kestrovia Wildcats1.png", PngOf(Logo()));
  const ProcessResult result = RunPic2bmp(u"");
  ASSERT_EQ(result.status, 0u) << result.error;
  const auto bmp = BitmapIn(photos.path());
  ASSERT_TRUE(bmp);
  ExpectDrawnOver(*bmp, Logo(), kWhite);
}

TEST(ConversionRunTest, JpgRouteKeepsThePicturesPixels) {
  ScratchFolder folder(UniqueName(TemporaryFolder()));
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
  cases.push_back({"GIF, WIC", PlainGif(gif), few, 0});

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
  cases.push_back({"JPEG, WIC", FlatJpeg(3, 2, false, levels), blocks, 1});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(folder / "away.jpg", c.file);
    const ProcessResult result = RunPic2bmp(JpgLine(folder / "away.jpg"));
    ASSERT_EQ(result.status, 0u) << result.error;
    const auto bmp = BitmapIn(folder.path());
    ASSERT_TRUE(bmp);
    EXPECT_LE(MaxDifference(*bmp, c.expected), c.tolerance);
  }
}

TEST(ConversionRunTest, AMissingPictureEndsWithTheLoadingErrorAndChangesNothing) {
  ScratchFolder folder(UniqueName(TemporaryFolder()));
  const Bytes old_bitmap = EncodeBmp(TestPattern(3, 2));
  WriteBytes(folder / "tmpPic.bmp", old_bitmap);
  // The rendering route has one error for any picture it cannot load; the
  // general loader's number says why.
  for (const fs::path& missing : {folder / "gone.png", folder / "nowhere" / "gone.png"}) {
    SCOPED_TRACE(missing.string());
    const ProcessResult png = RunPic2bmp(PngLine(missing));
    EXPECT_EQ(png.status, 1u);
    ExpectOneLineStarting(png, "pic2bmp: error 999: Error loading picture " + Utf8(missing) + " (");
    const ProcessResult jpg = RunPic2bmp(JpgLine(missing));
    EXPECT_EQ(jpg.status, 1u);
    ExpectOneLineStarting(jpg, "pic2bmp: error 53: File not found (");
  }
  EXPECT_EQ(ReadBytes(folder / "tmpPic.bmp"), old_bitmap);
  EXPECT_EQ(NamesIn(folder.path()), std::set<std::wstring>{L"tmpPic.bmp"});
}

// A file opened as a reader that does not let it be deleted or renamed
// opens it, while this lives.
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
         WriteBytes(target, old_bitmap);
         ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
       },
       "(0x00000005)"},
      {"a folder in its place",
       [&](const fs::path& target) {
         fs::create_directory(target);
         WriteBytes(target / "inside", old_bitmap);
       },
       "(0x00000005)"},
  };
  for (const fs::path& parent : {TemporaryFolder(), UnixTemporaryFolder()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in " + parent.string());
      ScratchFolder folder(UniqueName(parent));
      WriteBytes(folder / "home.png", PngOf(Logo()));
      const fs::path target = folder / "tmpPic.bmp";
      c.block(target);
      const auto before = NamesIn(folder.path());
      const ProcessResult result = RunPic2bmp(PngLine(folder / "home.png"));
      EXPECT_EQ(result.status, 2u) << result.error;
      EXPECT_EQ(result.error.rfind("pic2bmp: cannot write " + Utf8(target) + ": Path/File access error: ", 0), 0u)
          << result.error;
      EXPECT_TRUE(result.error.ends_with(std::string(" ") + c.code + "\n")) << result.error;
      EXPECT_EQ(NamesIn(folder.path()), before) << "a new file was left beside it";
      EXPECT_EQ(ReadBytes(fs::is_directory(target) ? target / "inside" : target), old_bitmap);
    }
  }
}

TEST(ConversionRunTest, ABitmapHeldOpenByAReaderIsNotReplacedUnderIt) {
  ScratchFolder folder(UniqueName(TemporaryFolder()));
  const Bytes old_bitmap = EncodeBmp(TestPattern(3, 2));
  WriteBytes(folder / "home.png", PngOf(Logo()));
  WriteBytes(folder / "tmpPic.bmp", old_bitmap);
  {
    const HeldOpen reader(folder / "tmpPic.bmp");
    ASSERT_TRUE(reader.open());
    const ProcessResult result = RunPic2bmp(PngLine(folder / "home.png"));
    EXPECT_EQ(result.status, 2u) << result.error;
    EXPECT_EQ(result.error.rfind("pic2bmp: cannot write " + Utf8(folder / "tmpPic.bmp") + ": Path/File access error: ",
                                 0),
              0u)
        << result.error;
    EXPECT_EQ(ReadBytes(folder / "tmpPic.bmp"), old_bitmap);
    EXPECT_EQ(NamesIn(folder.path()), (std::set<std::wstring>{L"home.png", L"tmpPic.bmp"}));
  }
  // Once the reader has let go, the next run replaces it.
  EXPECT_EQ(RunPic2bmp(PngLine(folder / "home.png")).status, 0u);
  EXPECT_TRUE(BitmapIn(folder.path()));
}

TEST(ConversionRunTest, SpacesQuotesAndAmpersandsReachTheProgramAsTyped) {
  ScratchFolder folder(UniqueName(TemporaryFolder()));
  const fs::path team = folder / L"Home Team & Co \u00C9quipe";
  fs::create_directory(team);
  WriteBytes(team / L"logo 1 \u2603.png", PngOf(Logo()));

  // The reader takes everything between the keywords: spaces, "&" and quotes
  // in the text are the caller's, not the shell's.
  const ProcessResult spaced = RunPic2bmp(u"/sport \"Home & Away\" /filePNG " + TextOf(team / L"logo 1 \u2603.png") +
                                          u" /fileJPG  /back &H00FFFFFF&");
  ASSERT_EQ(spaced.status, 0u) << spaced.error;
  EXPECT_TRUE(BitmapIn(team));

  // Quotes around a path are part of it: there is no such file.
  const fs::path quoted = team / L"logo 1 \u2603.png";
  const ProcessResult in_quotes = RunPic2bmp(u"/sport x /filePNG \"" + TextOf(quoted) + u"\" /fileJPG  /back 0");
  EXPECT_EQ(in_quotes.status, 1u);
  ExpectOneLineStarting(in_quotes, "pic2bmp: error 999: Error loading picture \"" + Utf8(quoted) + "\" (");
}

// The working directory this process and the programs it starts have,
// while this lives.
class WorkingIn {
 public:
  explicit WorkingIn(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  WorkingIn(const WorkingIn&) = delete;
  WorkingIn& operator=(const WorkingIn&) = delete;
  ~WorkingIn() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(ConversionRunTest, OnlyABackslashSeparatesFolders) {
  // Windows opens a path written with "/", but the program's folder is
  // everything up to the last "\": here none, so the working directory.
  ScratchFolder folder(UniqueName(TemporaryFolder()));
  fs::create_directory(folder / "pics");
  WriteBytes(folder / "pics" / "home.png", PngOf(Logo()));
  Text slashed = TextOf(folder / "pics" / "home.png");
  std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
  const WorkingIn working(folder.path());
  const ProcessResult result = RunPic2bmp(u"/sport x /filePNG " + slashed + u" /fileJPG  /back 0");
  ASSERT_EQ(result.status, 0u) << result.error;
  EXPECT_TRUE(BitmapIn(folder.path()));
  EXPECT_FALSE(fs::exists(folder / "pics" / "tmpPic.bmp"));
}

TEST(ConversionRunTest, TheProgramRunsAloneFromAFolderOfItsOwn) {
  // Copied by itself under "Program Files": no file beside it, and a quoted
  // program name with spaces in the command line.
  ScratchFolder installed(UniqueName(L"C:\\Program Files"));
  const fs::path program = installed / "pic2bmp.exe";
  fs::copy_file(fs::path(reinterpret_cast<const wchar_t*>(Pic2bmpProgram().c_str())), program);
  ScratchFolder folder(UniqueName(TemporaryFolder()));
  WriteBytes(folder / "home.png", PngOf(Logo()));
  const ProcessResult result = RunNamed(TextOf(program), PngLine(folder / "home.png", u"255"));
  ASSERT_EQ(result.status, 0u) << result.error;
  const auto bmp = BitmapIn(folder.path());
  ASSERT_TRUE(bmp);
  ExpectDrawnOver(*bmp, Logo(), Rgba{255, 0, 0, 255});
}

}  // namespace
}  // namespace pic2bmp::test
