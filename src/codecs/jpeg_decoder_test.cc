#include "codecs/format_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// jpeglib.h uses FILE without including its header.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "support/decode_all.h"
#include "support/encode_jpeg.h"

namespace pic2bmp {
namespace {

using test::DecodeBytes;
using test::DecodeErrorOf;
using test::EncodeJpeg;
using test::FailsWith;
using test::JpegColour;
using test::JpegOptions;
using test::JpegSubsampling;
using test::MakeImage;
using test::Rgba;
using test::RgbaImage;

RgbaImage GreyGradient(uint32_t width, uint32_t height) {
  return MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    const auto v = static_cast<uint8_t>((x * 3 + y * 2) * 255 / (width * 3 + height * 2));
    return Rgba{v, v, v, 255};
  });
}

struct JpegCase {
  std::string name;
  JpegOptions options;
  int tolerance;  // largest channel difference allowed: JPEG is lossy
  friend void PrintTo(const JpegCase& c, std::ostream* out) { *out << c.name; }
};

class JpegVariantTest : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegVariantTest, DecodesCloseToTheOriginal) {
  const JpegCase& c = GetParam();
  const bool grey = c.options.colour == JpegColour::kGrey;
  // Odd sizes leave partial blocks at the right and bottom edges.
  const RgbaImage image = grey ? GreyGradient(45, 37) : test::TestPattern(45, 37);
  const auto jpeg = EncodeJpeg(image, c.options);
  // SOF0, SOF2, SOF9 or SOF10.
  const uint8_t frame_type = c.options.arithmetic ? (c.options.progressive ? 0xCA : 0xC9)
                                                  : (c.options.progressive ? 0xC2 : 0xC0);
  const std::vector<uint8_t> frame = {0xFF, frame_type};
  EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), frame.begin(), frame.end()), jpeg.end());
  MemorySource source(jpeg);
  const auto decoder = OpenJpegDecoder(source, {});
  EXPECT_EQ(decoder->info().width, 45u);
  EXPECT_EQ(decoder->info().height, 37u);
  EXPECT_EQ(decoder->info().format, ImageFormat::kJpeg);
  EXPECT_FALSE(decoder->info().has_alpha);
  const RgbaImage decoded = test::DecodeAll(*decoder);
  EXPECT_LE(test::MaxDifference(decoded, image), c.tolerance);
}

TEST_P(JpegVariantTest, DecodesIntoABitmapAsIntoRows) {
  const JpegCase& c = GetParam();
  const RgbaImage image = c.options.colour == JpegColour::kGrey ? GreyGradient(45, 37) : test::TestPattern(45, 37);
  const auto jpeg = EncodeJpeg(image, c.options);
  const RgbaImage rows = DecodeBytes(jpeg);
  MemorySource source(jpeg);
  const auto decoder = OpenJpegDecoder(source, {});
  Bitmap bitmap(45, 37);
  ASSERT_TRUE(decoder->DecodeInto(bitmap));
  for (int32_t y = 0; y < 37; ++y) {
    for (int32_t x = 0; x < 45; ++x) {
      const uint8_t* bgr = bitmap.row(y) + 3 * x;
      const Rgba expected = rows.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      ASSERT_EQ((Rgba{bgr[2], bgr[1], bgr[0], 255}), expected) << x << "," << y;
    }
    EXPECT_EQ(bitmap.row(y)[135], 0) << "padding of row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, JpegVariantTest,
    ::testing::Values(JpegCase{"baseline444", {95, JpegSubsampling::k444}, 4},
                      JpegCase{"baseline422", {95, JpegSubsampling::k422}, 6},
                      JpegCase{"baseline420", {95, JpegSubsampling::k420}, 8},
                      JpegCase{"baseline440", {95, JpegSubsampling::k440}, 8},
                      JpegCase{"baseline411", {95, JpegSubsampling::k411}, 12},
                      JpegCase{"progressive444", {95, JpegSubsampling::k444, JpegColour::kRgb, true}, 4},
                      JpegCase{"progressive420", {95, JpegSubsampling::k420, JpegColour::kRgb, true}, 8},
                      JpegCase{"greyscale", {95, JpegSubsampling::k444, JpegColour::kGrey}, 2},
                      JpegCase{"greyscale_progressive", {95, JpegSubsampling::k444, JpegColour::kGrey, true}, 2},
                      JpegCase{"cmyk", {95, JpegSubsampling::k444, JpegColour::kCmyk}, 6},
                      JpegCase{"arithmetic420", {95, JpegSubsampling::k420, JpegColour::kRgb, false, true}, 8},
                      JpegCase{"arithmetic_progressive",
                               {95, JpegSubsampling::k444, JpegColour::kRgb, true, true}, 4},
                      JpegCase{"arithmetic_grey", {95, JpegSubsampling::k444, JpegColour::kGrey, false, true}, 2},
                      JpegCase{"restart_markers", {95, JpegSubsampling::k420, JpegColour::kRgb, false, false, 3}, 8}),
    [](const auto& info) { return info.param.name; });

TEST(JpegDecoderTest, CmykIsNotMistakenForInvertedColours) {
  // Far from mid-grey, so that reading the inverted CMYK values the wrong
  // way round shows.
  const RgbaImage red = MakeImage(16, 16, [](uint32_t, uint32_t) { return Rgba{230, 20, 10, 255}; });
  const RgbaImage decoded = DecodeBytes(EncodeJpeg(red, {95, JpegSubsampling::k444, JpegColour::kCmyk}));
  EXPECT_LE(test::MaxDifference(decoded, red), 6);
}

// An APP1 Exif segment saying "rotate 90 degrees clockwise" (orientation 6).
std::vector<uint8_t> WithOrientation(const std::vector<uint8_t>& jpeg) {
  const std::vector<uint8_t> exif = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,  // marker, length 34, "Exif\0\0"
                                     'I',  'I',  42,   0,    8,   0,   0,   0,          // TIFF header, IFD at 8
                                     1,    0,                                           // one entry
                                     0x12, 0x01, 3,    0,    1,   0,   0,   0,   6, 0,
                                     0,    0,               // Orientation, SHORT, 1, value 6
                                     0,    0,    0,    0};  // no next IFD
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(JpegDecoderTest, AppliesNoOrientation) {
  const auto jpeg = EncodeJpeg(test::TestPattern(30, 12));
  const RgbaImage plain = DecodeBytes(jpeg);
  const RgbaImage oriented = DecodeBytes(WithOrientation(jpeg));
  EXPECT_EQ(oriented.width, 30u);
  EXPECT_EQ(oriented.height, 12u);
  EXPECT_EQ(oriented, plain);
}

using Bytes = std::vector<uint8_t>;

size_t Find(const Bytes& bytes, std::initializer_list<uint8_t> pattern, size_t from = 0) {
  const auto at =
      std::search(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end(), pattern.begin(), pattern.end());
  if (at == bytes.end()) throw std::logic_error("pattern not found");
  return static_cast<size_t>(at - bytes.begin());
}

// Where the first scan's data starts, past its header.
size_t ScanData(const Bytes& jpeg) {
  const size_t scan = Find(jpeg, {0xFF, 0xDA});
  return scan + 2 + (size_t{jpeg[scan + 2]} << 8 | jpeg[scan + 3]);
}

Bytes Inserted(Bytes jpeg, size_t at, const Bytes& extra) {
  jpeg.insert(jpeg.begin() + static_cast<ptrdiff_t>(at), extra.begin(), extra.end());
  return jpeg;
}

// The first `length` bytes, and the end marker after them.
Bytes EndedAfter(const Bytes& jpeg, size_t length) {
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(length));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Bytes that are neither data nor a marker to a decoder looking for one.
Bytes Stray(size_t count) {
  Bytes stray(count);
  for (size_t i = 0; i < count; ++i) stray[i] = static_cast<uint8_t>(0x20 + i % 64);
  return stray;
}

// The picture as the JPG route has it: decoded straight into a bitmap.
RgbaImage DecodedIntoABitmap(const Bytes& jpeg) {
  MemorySource source(jpeg);
  const auto decoder = OpenJpegDecoder(source, {});
  Bitmap bitmap(static_cast<int32_t>(decoder->info().width), static_cast<int32_t>(decoder->info().height));
  decoder->DecodeInto(bitmap);
  return MakeImage(decoder->info().width, decoder->info().height, [&](uint32_t x, uint32_t y) {
    const uint8_t* bgr = bitmap.row(static_cast<int32_t>(y)) + 3 * x;
    return Rgba{bgr[2], bgr[1], bgr[0], 255};
  });
}

std::optional<DecodeError> DecodeIntoErrorOf(const Bytes& jpeg) {
  try {
    DecodedIntoABitmap(jpeg);
    return std::nullopt;
  } catch (const DecodeError& error) {
    return error;
  }
}

TEST(JpegDecoderTest, AcceptsWarningsThatLeaveThePixelsWhole) {
  const RgbaImage image = test::TestPattern(64, 48);
  const Bytes jpeg = EncodeJpeg(image);
  ASSERT_EQ(jpeg[2], 0xFF);
  ASSERT_EQ(jpeg[3], 0xE0) << "the maker writes a JFIF segment first";
  const size_t after_jfif = 4 + (size_t{jpeg[4]} << 8 | jpeg[5]);
  Bytes revision = jpeg;
  revision[11] = 2;
  struct Case {
    std::string name;
    Bytes sound, warned;
  };
  std::vector<Case> cases = {
      {"stray bytes between header segments", jpeg, Inserted(jpeg, after_jfif, {0x12, 0x34, 0x56})},
      {"a JFIF revision from the future", jpeg, revision},
  };
  // Left over once a restart interval's data is decoded, as some writers
  // leave them: libjpeg says "1214 extraneous bytes before marker 0xd0".
  for (const bool arithmetic : {false, true}) {
    const Bytes restarts = EncodeJpeg(image, {.arithmetic = arithmetic, .restart_interval = 4});
    cases.push_back({std::string("stray bytes before a restart marker, ") + (arithmetic ? "arithmetic" : "Huffman"),
                     restarts, Inserted(restarts, Find(restarts, {0xFF, 0xD0}, ScanData(restarts)), Stray(1214))});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage sound = DecodeBytes(c.sound);
    EXPECT_EQ(DecodeBytes(c.warned), sound);
    EXPECT_EQ(DecodedIntoABitmap(c.warned), sound);
  }
}

// Where the first scan's data ends: at the first marker after it that is
// no restart marker.
size_t ScanDataEnd(const Bytes& jpeg) {
  for (size_t at = ScanData(jpeg); at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] != 0 && (jpeg[at + 1] & 0xF8) != 0xD0) return at;
  }
  throw std::logic_error("no marker after the scan");
}

// Huffman and arithmetic twins, cut short in their first scan by a writer
// that still ends them with an end marker: both are refused. Arithmetic
// coding makes no such file illegal: its decoder takes the end of the data
// for zeros and goes on, drawing rows made up from nothing.
TEST(JpegDecoderTest, RefusesDataThatEndsEarlyWhicheverTheCoding) {
  const RgbaImage image = test::TestPattern(64, 160);
  struct Case {
    std::string name;
    JpegOptions options;
    double cut;  // how far into the first scan's data
  };
  const Case cases[] = {
      {"4:2:0", {.subsampling = JpegSubsampling::k420}, 0.5},
      {"4:4:4, near the end", {}, 0.85},
      {"grey", {.colour = JpegColour::kGrey}, 0.5},
      {"CMYK", {.colour = JpegColour::kCmyk}, 0.5},
      {"progressive", {.progressive = true}, 0.5},
      {"restart markers", {.restart_interval = 5}, 0.5},
      {"no data at all", {}, 0},
  };
  for (const Case& c : cases) {
    for (const bool arithmetic : {false, true}) {
      SCOPED_TRACE(c.name + (arithmetic ? ", arithmetic" : ", Huffman"));
      JpegOptions options = c.options;
      options.arithmetic = arithmetic;
      const Bytes jpeg = EncodeJpeg(image, options);
      const size_t data = ScanData(jpeg);
      const Bytes cut =
          EndedAfter(jpeg, data + static_cast<size_t>(static_cast<double>(ScanDataEnd(jpeg) - data) * c.cut));
      EXPECT_THAT(DecodeErrorOf(cut), FailsWith(DecodeFailure::kCorrupt));
      EXPECT_THAT(DecodeIntoErrorOf(cut), FailsWith(DecodeFailure::kCorrupt));
    }
  }
  // As libjpeg words it for the Huffman twin.
  const Bytes arithmetic = EncodeJpeg(image, {.arithmetic = true});
  const size_t data = ScanData(arithmetic);
  EXPECT_THAT(DecodeErrorOf(EndedAfter(arithmetic, (data + ScanDataEnd(arithmetic)) / 2)),
              test::FailsSaying(DecodeFailure::kCorrupt,
                                "JPEG corrupt: Corrupt JPEG data: premature end of data segment"));
}

// A header of a few hundred bytes declaring the largest picture allowed and
// holding no data is refused as it opens, before a bitmap is made for it.
TEST(JpegDecoderTest, RefusesArithmeticDataThatIsMissingFromTheHeader) {
  Bytes jpeg = EncodeJpeg(test::TestPattern(16, 16), {.arithmetic = true});
  const size_t frame = Find(jpeg, {0xFF, 0xC9});
  jpeg[frame + 5] = jpeg[frame + 7] = 0x40;  // 16384 x 16384
  jpeg[frame + 6] = jpeg[frame + 8] = 0;
  const Bytes header = EndedAfter(jpeg, ScanData(jpeg));
  ASSERT_LT(header.size(), 400u);
  EXPECT_THAT(test::OpenErrorOf(header),
              test::FailsSaying(DecodeFailure::kCorrupt,
                                "JPEG corrupt: Corrupt JPEG data: premature end of data segment"));
}

// What must not be refused: an encoder leaves out the end of the data where
// the rest of the picture is one colour, which costs next to nothing, so
// that the decoder reaches the end marker long before the last row.
TEST(JpegDecoderTest, DecodesArithmeticDataThatEndsBeforeAStretchOfOneColour) {
  const RgbaImage pattern = test::TestPattern(64, 48);
  const auto ending_white_from = [&](uint32_t from) {
    return MakeImage(64, 96, [&](uint32_t x, uint32_t y) {
      return y < from ? pattern.pixel(x, y) : Rgba{255, 255, 255, 255};
    });
  };
  struct Case {
    std::string name;
    RgbaImage image;
    JpegOptions options;
  };
  const Case cases[] = {
      {"white from a row of MCUs", ending_white_from(48), {.subsampling = JpegSubsampling::k420}},
      {"white from within one", ending_white_from(29), {.subsampling = JpegSubsampling::k420}},
      {"white from within one, 4:4:4", ending_white_from(29), {}},
      {"white from within one, progressive", ending_white_from(29), {.progressive = true}},
      {"one colour", MakeImage(512, 512, [](uint32_t, uint32_t) { return Rgba{40, 90, 200, 255}; }), {}},
      {"one grey", MakeImage(512, 512, [](uint32_t, uint32_t) { return Rgba{128, 128, 128, 255}; }),
       {.colour = JpegColour::kGrey, .progressive = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegOptions options = c.options;
    const RgbaImage huffman = DecodeBytes(EncodeJpeg(c.image, options));
    options.arithmetic = true;
    const Bytes arithmetic = EncodeJpeg(c.image, options);
    EXPECT_EQ(DecodeBytes(arithmetic), huffman);
    EXPECT_EQ(DecodedIntoABitmap(arithmetic), huffman);
  }
}

// A source whose reads fail part way, as a disk error would.
class FailingSource : public MemorySource {
 public:
  FailingSource(std::span<const uint8_t> bytes, uint64_t fail_at) : MemorySource(bytes), fail_at_(fail_at) {}
  size_t Read(void* buffer, size_t size) override {
    if (Position() >= fail_at_) {
      failed_ = true;
      return 0;
    }
    return MemorySource::Read(buffer, std::min<uint64_t>(size, fail_at_ - Position()));
  }
  std::string error() const override { return failed_ ? "Input/output error" : ""; }

 private:
  uint64_t fail_at_;
  bool failed_ = false;
};

TEST(JpegDecoderTest, ReportsAReadErrorAsSuch) {
  const auto jpeg = EncodeJpeg(test::TestPattern(64, 48));
  FailingSource source(jpeg, jpeg.size() / 2);
  const auto decoder = OpenJpegDecoder(source, {});
  Bitmap bitmap(64, 48);
  try {
    decoder->DecodeInto(bitmap);
    FAIL() << "decoded";
  } catch (const DecodeError& error) {
    EXPECT_EQ(error.reason(), DecodeFailure::kReadError);
    EXPECT_STREQ(error.what(), "JPEG unreadable: Input/output error");
  }
}

TEST(JpegDecoderTest, RefusesDamagedEntropyData) {
  auto jpeg = EncodeJpeg(test::TestPattern(64, 48));
  // Bytes left once the last scan's data is decoded: a decoder that has
  // lost its way in damaged data finishes early and leaves them.
  EXPECT_THAT(DecodeErrorOf(Inserted(jpeg, jpeg.size() - 2, Stray(300))), FailsWith(DecodeFailure::kCorrupt));
  // Inside the scan, a marker that does not belong there.
  const size_t middle = jpeg.size() * 3 / 4;
  jpeg[middle] = 0xFF;
  jpeg[middle + 1] = 0xC4;
  EXPECT_THAT(DecodeErrorOf(jpeg), FailsWith(DecodeFailure::kCorrupt));
}

// A progressive picture is buffered whole as DCT coefficients until its last
// scan; a baseline one streams, in next to no memory.
TEST(JpegDecoderTest, HoldsAProgressivePictureOnlyWithinTheWorkingMemoryAllowed) {
  const RgbaImage image = test::TestPattern(1024, 1024);
  const auto progressive = EncodeJpeg(image, {90, JpegSubsampling::k444, JpegColour::kRgb, true});
  EXPECT_EQ(DecodeErrorOf(progressive, {.max_working_bytes = 8 << 20}), std::nullopt);
  EXPECT_THAT(DecodeErrorOf(progressive, {.max_working_bytes = 4 << 20}),
              test::FailsSaying(DecodeFailure::kRefusedByLimit,
                                   "JPEG refused: a picture of 1024 x 1024 pixels in several scans needs more than "
                                   "the 4 MiB of working memory allowed"));
  // From its header, before a bitmap is made for it: its 6 MiB of
  // coefficients are known from its size and its first scan.
  EXPECT_THAT(test::OpenErrorOf(progressive, {.max_working_bytes = 4 << 20}),
              test::FailsWith(DecodeFailure::kRefusedByLimit));
  EXPECT_EQ(test::OpenErrorOf(progressive, {.max_working_bytes = 6 << 20}), std::nullopt);
  EXPECT_EQ(DecodeErrorOf(EncodeJpeg(image), {.max_working_bytes = 1 << 20}), std::nullopt);
}

// A progressive JPEG with the most scans the format allows without
// refinement: the DC of all components, then each AC coefficient of each
// component in a scan of its own (1 + 63 per component), the last component
// first, so that for a grey picture the luminance, nearly all the data,
// comes last. Legal, and far more scans than any encoder writes.
std::vector<uint8_t> OneScanPerCoefficient(const RgbaImage& image, bool grey) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&cinfo);
  if (grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  std::vector<jpeg_scan_info> scans(1);
  scans[0].comps_in_scan = cinfo.num_components;
  for (int c = 0; c < cinfo.num_components; ++c) scans[0].component_index[c] = c;
  for (int c = cinfo.num_components - 1; c >= 0; --c) {
    for (int k = 1; k < DCTSIZE2; ++k) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = c;
      scan.Ss = scan.Se = k;
      scans.push_back(scan);
    }
  }
  cinfo.scan_info = scans.data();
  cinfo.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(image.at(0, cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> jpeg(out, out + size);
  std::free(out);
  return jpeg;
}

RgbaImage GreyNoise(uint32_t width, uint32_t height) {
  return MakeImage(width, height, [](uint32_t x, uint32_t y) {
    const auto v = static_cast<uint8_t>(((x * 2654435761u) ^ (y * 40503u) ^ (x * y * 97u)) >> 8);
    return Rgba{v, v, v, 255};
  });
}

TEST(JpegDecoderTest, RefusesAFileWithTooManyScansBeforeReadingThemAll) {
  const RgbaImage image = GreyNoise(640, 640);
  // Stored as grey: 64 scans, within the bound, and past a tighter one.
  const auto grey = OneScanPerCoefficient(image, true);
  EXPECT_EQ(DecodeBytes(grey).width, 640u);
  EXPECT_THAT(DecodeErrorOf(grey, {.max_scans = 63}), FailsWith(DecodeFailure::kRefusedByLimit));
  // Its scans cover the picture's 409600 pixels 64 times over.
  EXPECT_EQ(DecodeErrorOf(grey, {.max_scan_pixels = 64 * 409600}), std::nullopt);
  EXPECT_THAT(DecodeErrorOf(grey, {.max_scan_pixels = 63 * 409600}), FailsWith(DecodeFailure::kRefusedByLimit));
  // As colour: 190 scans, the luminance's last.
  const auto jpeg = OneScanPerCoefficient(image, false);
  MemorySource source(jpeg);
  const auto decoder = OpenJpegDecoder(source, {});
  Bitmap bitmap(640, 640);
  try {
    decoder->DecodeInto(bitmap);
    FAIL() << "decoded";
  } catch (const DecodeError& error) {
    EXPECT_EQ(error.reason(), DecodeFailure::kRefusedByLimit);
    EXPECT_STREQ(error.what(), "JPEG refused: more than 100 scans");
  }
  EXPECT_LT(source.Position(), jpeg.size() / 2) << "read most of its " << jpeg.size() << " bytes";
}

}  // namespace
}  // namespace pic2bmp
