#include "codecs/jpeg_bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "platform/bitmap.h"
#include "platform/byte_source.h"
#include "support/encode_jpeg.h"

namespace pic2bmp {
namespace {

using test::EncodeJpeg;
using test::JpegColour;
using test::JpegOptions;
using test::JpegSubsampling;
using Bytes = std::vector<uint8_t>;

// Colours that change from pixel to pixel, chroma above all, so that a row
// upsampled from the wrong chroma rows shows.
test::RgbaImage Busy(uint32_t width, uint32_t height) {
  return test::MakeImage(width, height, [](uint32_t x, uint32_t y) {
    const uint32_t h = (x * 2654435761u) ^ (y * 40503u + (x ^ y) * 97u);
    return test::Rgba{static_cast<uint8_t>(h >> 3), static_cast<uint8_t>((x * 7 + y * 3) & 0xFF),
                      static_cast<uint8_t>(h >> 11), 255};
  });
}

JpegBandOptions Bands(int bands) {
  JpegBandOptions options;
  options.bands = bands;
  options.smallest_pixels = 0;
  options.pixels_a_band = 1;
  return options;
}

// What decoding into a bitmap gives: its pixel array, or the error's reason
// and text.
struct Outcome {
  std::variant<Bytes, std::string> result;
  bool operator==(const Outcome&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (const auto* error = std::get_if<std::string>(&outcome.result)) return out << *error;
    return out << "a picture of " << std::get<Bytes>(outcome.result).size() << " bytes";
  }
};

Outcome DecodeInto(const Bytes& jpeg, const JpegBandOptions& options, FinalRowSink* final_rows = nullptr,
                   const DecodeLimits& limits = {}) {
  try {
    MemorySource source(jpeg);
    const auto decoder = OpenJpegDecoder(source, limits, options);
    Bitmap bitmap(static_cast<int32_t>(decoder->info().width), static_cast<int32_t>(decoder->info().height));
    decoder->DecodeInto(bitmap, final_rows);
    const auto pixels = bitmap.pixel_array();
    return {Bytes(pixels.begin(), pixels.end())};
  } catch (const DecodeError& error) {
    return {std::string(DecodeFailureName(error.reason())) + ": " + error.what()};
  }
}

// The bands planned for `jpeg` as the decoder would plan them.
std::vector<JpegBand> PlannedBands(const Bytes& jpeg, int count) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  JpegBandPicture picture;
  picture.width = cinfo.image_width;
  picture.height = cinfo.image_height;
  picture.imcu_height = static_cast<uint32_t>(cinfo.max_v_samp_factor * DCTSIZE);
  const bool one_component = cinfo.comps_in_scan == 1;
  picture.mcu_height = one_component ? DCTSIZE : picture.imcu_height;
  const auto mcu_width = static_cast<uint32_t>(cinfo.max_h_samp_factor * DCTSIZE);
  picture.mcus_per_row = one_component ? cinfo.comp_info[0].width_in_blocks
                                       : (cinfo.image_width + mcu_width - 1) / mcu_width;
  picture.restart_interval = cinfo.restart_interval;
  picture.data_start = jpeg.size() - cinfo.src->bytes_in_buffer;
  jpeg_destroy_decompress(&cinfo);
  return JpegBands(jpeg, picture, count).bands();
}

// Rows told final, from whichever band's thread.
class CountedRows : public FinalRowSink {
 public:
  void Begin(const Bitmap&) override {}
  void RowsFinal(int32_t top, int32_t count) override {
    for (int32_t y = top; y < top + count; ++y) ++told[static_cast<size_t>(y)];
  }
  void Abandon() override {}
  std::vector<int> told;
};

struct BandCase {
  const char* name;
  uint32_t width, height;
  JpegSubsampling subsampling;
  JpegColour colour;
  // MCUs between restart markers: none, one row of MCUs or several, or a
  // count that meets a row's start only now and then, or never.
  unsigned restart_interval;
  bool progressive = false;
  // Whether it has restarts at the start of a row of MCUs to start bands at.
  bool in_bands = false;
};

class JpegBandsTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(JpegBandsTest, DecodesTheSamePixelsAsOneDecompressor) {
  const BandCase& c = GetParam();
  JpegOptions options;
  options.quality = 90;
  options.subsampling = c.subsampling;
  options.colour = c.colour;
  options.progressive = c.progressive;
  options.restart_interval = c.restart_interval;
  const Bytes jpeg = EncodeJpeg(Busy(c.width, c.height), options);
  const Outcome one = DecodeInto(jpeg, Bands(1));
  ASSERT_TRUE(std::holds_alternative<Bytes>(one.result)) << one;
  for (const int bands : {2, 3, 5, 8}) {
    CountedRows rows;
    rows.told.assign(c.height, 0);
    EXPECT_EQ(DecodeInto(jpeg, Bands(bands), &rows), one) << bands << " bands";
    if (c.progressive) continue;
    const std::vector<JpegBand> planned = PlannedBands(jpeg, bands);
    if (c.in_bands) {
      EXPECT_GE(planned.size(), 2u) << bands << " bands";
      EXPECT_LE(planned.size(), static_cast<size_t>(bands));
      EXPECT_EQ(rows.told, std::vector<int>(c.height, 1)) << "every row told once, " << bands << " bands";
    } else {
      EXPECT_EQ(planned.size(), 1u);
    }
  }
}

// 4:2:0 and 4:4:0 rows of MCUs are 16 pixels high, 4:2:2, 4:4:4 and grey
// ones 8; the width gives 7 MCUs a row (4:2:0, 4:2:2) or 13 (4:4:4, 4:4:0,
// grey). Without restarts at a row's start, one decompressor decodes it.
INSTANTIATE_TEST_SUITE_P(
    Pictures, JpegBandsTest,
    ::testing::Values(
        BandCase{"yuv420_no_markers", 100, 301, JpegSubsampling::k420, JpegColour::kRgb, 0},
        BandCase{"yuv420_every_row", 100, 301, JpegSubsampling::k420, JpegColour::kRgb, 7, false, true},
        BandCase{"yuv420_every_mcu", 100, 256, JpegSubsampling::k420, JpegColour::kRgb, 1, false, true},
        BandCase{"yuv420_every_third_row", 100, 400, JpegSubsampling::k420, JpegColour::kRgb, 21, false, true},
        BandCase{"yuv420_now_and_then", 100, 480, JpegSubsampling::k420, JpegColour::kRgb, 3, false, true},
        BandCase{"yuv420_never_at_a_row", 100, 300, JpegSubsampling::k420, JpegColour::kRgb, 500},
        BandCase{"yuv422_every_row", 100, 203, JpegSubsampling::k422, JpegColour::kRgb, 7, false, true},
        BandCase{"yuv444_every_two_rows", 100, 190, JpegSubsampling::k444, JpegColour::kRgb, 26, false, true},
        BandCase{"yuv440_every_row", 100, 250, JpegSubsampling::k440, JpegColour::kRgb, 13, false, true},
        BandCase{"grey_every_row", 100, 161, JpegSubsampling::k444, JpegColour::kGrey, 13, false, true},
        BandCase{"progressive", 100, 301, JpegSubsampling::k420, JpegColour::kRgb, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Restart markers in the data, each as the second of its two bytes.
std::vector<size_t> RestartCodes(const Bytes& jpeg) {
  std::vector<size_t> codes;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) codes.push_back(i + 1);
  }
  return codes;
}

// A damaged file is refused in the same words, or drawn with the same pixels,
// by the bands as by one decompressor, wherever the damage is: the first
// damage in the file decides.
TEST(JpegBandsDamageTest, FailsAsOneDecompressorWouldWhicheverBandMeetsIt) {
  for (const unsigned restart_interval : {7u, 1u}) {
    JpegOptions options;
    options.quality = 90;
    options.subsampling = JpegSubsampling::k420;
    options.restart_interval = restart_interval;
    const Bytes jpeg = EncodeJpeg(Busy(100, 400), options);
    const size_t data = RestartCodes(jpeg).front();
    const auto at = [&](double share) { return data + static_cast<size_t>((jpeg.size() - 2 - data) * share); };
    struct Damage {
      std::string name;
      Bytes bytes;
    };
    std::vector<Damage> damages;
    for (const double share : {0.1, 0.45, 0.8, 0.97}) {
      Bytes garbled = jpeg;
      for (size_t i = at(share); i < at(share) + 40; ++i) garbled[i] = static_cast<uint8_t>(i * 37);
      damages.push_back({"garbled at " + std::to_string(share), garbled});
      Bytes ended = jpeg;
      ended[at(share)] = 0xFF;
      ended[at(share) + 1] = 0xD9;
      damages.push_back({"an end marker at " + std::to_string(share), ended});
      damages.push_back({"cut at " + std::to_string(share), Bytes(jpeg.begin(), jpeg.begin() + at(share))});
    }
    Bytes twice = damages[0].bytes;  // garbled early and late: the early damage decides
    std::copy(damages[9].bytes.begin() + at(0.97), damages[9].bytes.begin() + at(0.97) + 40, twice.begin() + at(0.97));
    damages.push_back({"garbled early and late", twice});
    Bytes no_end(jpeg.begin(), jpeg.end() - 2);
    damages.push_back({"no end marker", no_end});
    for (const size_t code : RestartCodes(jpeg)) {
      if (code < at(0.6)) continue;
      Bytes misnumbered = jpeg;
      misnumbered[code] = static_cast<uint8_t>(0xD0 + (misnumbered[code] - 0xD0 + 3) % 8);
      damages.push_back({"a restart marker out of sequence", misnumbered});
      break;
    }
    for (const Damage& damage : damages) {
      const Outcome one = DecodeInto(damage.bytes, Bands(1));
      for (const int bands : {3, 8}) {
        EXPECT_EQ(DecodeInto(damage.bytes, Bands(bands)), one)
            << damage.name << ", interval " << restart_interval << ", " << bands << " bands";
      }
    }
    // The cut file is refused as cut, not drawn.
    EXPECT_EQ(std::get<std::string>(DecodeInto(damages[2].bytes, Bands(4)).result),
              "truncated: JPEG truncated: the file ends too early");
  }
}

TEST(JpegBandCountTest, CountsTheBandsThatPayAndFitInTheWorkingMemory) {
  JpegBandPicture picture;
  picture.width = 4000;
  picture.height = 3000;
  picture.imcu_height = 16;
  picture.restart_interval = 250;
  picture.band_working_bytes = uint64_t{1} << 20;
  const uint64_t file = uint64_t{4} << 20;
  const uint64_t plenty = uint64_t{256} << 20;
  const auto count = [&](int bands, uint64_t limit) {
    JpegBandOptions options;
    options.bands = bands;
    return JpegBands::Count(picture, file, options, limit);
  };
  EXPECT_EQ(count(8, plenty), 8);
  EXPECT_EQ(count(1, plenty), 1);
  // The file, its restart markers at worst (twice the file), and each
  // band's samples and tables (1.25 MiB).
  EXPECT_EQ(count(8, 3 * file + 5 * (uint64_t{5} << 18)), 5);
  EXPECT_EQ(count(8, 3 * file + 2 * (uint64_t{5} << 18) - 1), 1);
  // Without restart markers, one.
  picture.restart_interval = 0;
  EXPECT_EQ(count(8, plenty), 1);
  picture.restart_interval = 38;
  // None below a megapixel, then a band for each quarter of one.
  picture.width = 1000;
  picture.height = 1048;
  EXPECT_EQ(count(8, plenty), 1);
  picture.height = 1049;
  EXPECT_EQ(count(8, plenty), 4);
  // Two rows of MCUs a band at least.
  picture.width = 12000;
  picture.height = 100;
  EXPECT_EQ(count(8, plenty), 3);
}

// With too little working memory for two bands and the file, one
// decompressor decodes it, as before, rather than the picture being refused.
TEST(JpegBandCountTest, DecodesInOneBandWhereTheBandsWouldNotFit) {
  const Bytes jpeg = EncodeJpeg(Busy(100, 301), {90, JpegSubsampling::k420, JpegColour::kRgb, false, false, 7});
  DecodeLimits limits;
  limits.max_working_bytes = 3 * jpeg.size() + 1000;
  EXPECT_EQ(DecodeInto(jpeg, Bands(4), nullptr, limits), DecodeInto(jpeg, Bands(1)));
}

}  // namespace
}  // namespace pic2bmp
