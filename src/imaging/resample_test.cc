#include "imaging/resample.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp {
namespace {

using test::MakeImage;
using test::Rgba;
using test::RgbaImage;

struct Size {
  uint32_t width, height;
};

// Collects the target rows and checks that each comes once, in order.
class CollectRows : public PremultipliedRowSink {
 public:
  explicit CollectRows(Size size) : size_(size), pixels_(size.width * size.height) {}
  void Row(uint32_t y, const PremultipliedPixel* row) override {
    EXPECT_EQ(y, rows_);
    ASSERT_LT(y, size_.height);
    std::copy(row, row + size_.width, &pixels_[y * size_.width]);
    ++rows_;
  }
  uint32_t rows() const { return rows_; }
  const PremultipliedPixel& at(uint32_t x, uint32_t y) const { return pixels_[y * size_.width + x]; }

 private:
  Size size_;
  std::vector<PremultipliedPixel> pixels_;
  uint32_t rows_ = 0;
};

CollectRows Stretch(const RgbaImage& image, Size target) {
  CollectRows rows(target);
  Resampler resampler(image.width, image.height, target.width, target.height, rows);
  for (uint32_t y = 0; y < image.height; ++y) resampler.Row(y, image.at(0, y));
  EXPECT_EQ(rows.rows(), target.height) << "every target row once";
  return rows;
}

TEST(CubicTapsTest, EveryTargetPixelReadsInsideTheSourceWithWeightsSummingToOne) {
  const std::pair<uint32_t, uint32_t> cases[] = {{300, 98}, {100, 107}, {1, 5}, {5, 1}, {7, 7}, {2, 1000}, {1000, 3}};
  for (const auto& [source, target] : cases) {
    const FilterTaps taps = CubicTaps(source, target);
    ASSERT_EQ(taps.first.size(), target);
    ASSERT_EQ(taps.weights.size(), target * taps.count);
    for (uint32_t j = 0; j < target; ++j) {
      EXPECT_LE(taps.first[j] + taps.count, source) << source << " -> " << target << " at " << j;
      double sum = 0;
      for (size_t k = 0; k < taps.count; ++k) sum += taps.weights[j * taps.count + k];
      EXPECT_NEAR(sum, 1.0, 1e-5) << source << " -> " << target << " at " << j;
    }
  }
}

TEST(CubicTapsTest, NeverMoreTapsThanTheBound) {
  const std::pair<uint32_t, uint32_t> cases[] = {{300, 98}, {100, 107}, {1, 5}, {5, 1}, {7, 7}, {100000, 3}};
  for (const auto& [source, target] : cases) {
    EXPECT_LE(CubicTaps(source, target).count, CubicTapCountBound(source, target)) << source << " -> " << target;
  }
}

TEST(ResamplerTest, AStretchNeedingTooMuchMemoryIsRefusedBeforeAllocating) {
  CollectRows rows({98, 107});
  // A single row of 2^28 pixels, as the size limits allow, shrunk into the
  // window's preview; and one of 8 million, whose taps and premultiplied
  // row (244 MiB) fit but not with the decoded row that feeds it (31 MiB
  // more).
  for (const uint32_t width : {uint32_t{1} << 28, uint32_t{8'000'000}}) {
    try {
      Resampler resampler(width, 1, 98, 107, rows);
      ADD_FAILURE() << width << " wide accepted";
    } catch (const DecodeError& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr("stretching refused"));
    }
  }
  EXPECT_LE(Resampler::WorkingBytes(4000, 3000, 98, 107), uint64_t{8} << 20) << "an ordinary photo fits easily";
}

TEST(CubicTapsTest, SameSizeIsOneTapOfWeightOne) {
  const FilterTaps taps = CubicTaps(9, 9);
  EXPECT_EQ(taps.count, 1u);
  for (uint32_t j = 0; j < 9; ++j) {
    EXPECT_EQ(taps.first[j], j);
    EXPECT_EQ(taps.weights[j], 1.0f);
  }
}

TEST(ResamplerTest, AFlatImageStaysFlatAtAnySize) {
  const std::pair<Size, Size> cases[] = {
      {{300, 100}, {98, 107}}, {{1, 1}, {5, 3}}, {{7, 1}, {2, 9}}, {{64, 48}, {3, 2}}, {{4, 4}, {4, 17}},
  };
  for (const auto& [from, to] : cases) {
    const RgbaImage image = MakeImage(from.width, from.height, [](uint32_t, uint32_t) { return Rgba{200, 100, 40, 128}; });
    const CollectRows out = Stretch(image, to);
    for (uint32_t y = 0; y < to.height; ++y) {
      for (uint32_t x = 0; x < to.width; ++x) {
        const PremultipliedPixel& p = out.at(x, y);
        EXPECT_NEAR(p.a, 128, 1e-3);
        EXPECT_NEAR(p.r, 200 * 128 / 255.0, 1e-3);
        EXPECT_NEAR(p.g, 100 * 128 / 255.0, 1e-3);
        EXPECT_NEAR(p.b, 40 * 128 / 255.0, 1e-3);
      }
    }
  }
}

TEST(ResamplerTest, TransparentPixelsLendNoColourToTheirNeighbours) {
  // Opaque red on the left, fully transparent bright green on the right: in
  // any blend of the two only red may appear.
  const RgbaImage image = MakeImage(300, 100, [](uint32_t x, uint32_t) {
    return x < 150 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 0};
  });
  const CollectRows out = Stretch(image, {98, 107});
  bool saw_edge = false;
  for (uint32_t y = 0; y < 107; ++y) {
    for (uint32_t x = 0; x < 98; ++x) {
      const PremultipliedPixel& p = out.at(x, y);
      EXPECT_EQ(p.g, 0.0f) << x << "," << y;
      EXPECT_EQ(p.b, 0.0f) << x << "," << y;
      EXPECT_NEAR(p.r, p.a, 1e-3) << x << "," << y;
      saw_edge |= p.a > 10 && p.a < 245;
    }
  }
  EXPECT_TRUE(saw_edge) << "the edge is blended, not cut";
}

TEST(ResamplerTest, EnlargingByThreeKeepsEachSourceValueAtItsCentre) {
  const RgbaImage image = MakeImage(4, 3, [](uint32_t x, uint32_t y) {
    return Rgba{static_cast<uint8_t>(60 * x), static_cast<uint8_t>(90 * y),
                                  static_cast<uint8_t>(x * y * 20), 255};
  });
  const CollectRows out = Stretch(image, {12, 9});
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const PremultipliedPixel& p = out.at(3 * x + 1, 3 * y + 1);
      EXPECT_NEAR(p.r, 60.0 * x, 1e-3);
      EXPECT_NEAR(p.g, 90.0 * y, 1e-3);
      EXPECT_NEAR(p.b, x * y * 20.0, 1e-3);
    }
  }
}

TEST(ResamplerTest, ShrinkingAveragesDetailInsteadOfPickingSamples) {
  // One-pixel stripes shrunk by three: a plain cubic would land on single
  // columns and keep stripes; the widened filter gives an even grey.
  const RgbaImage image = MakeImage(300, 3, [](uint32_t x, uint32_t) {
    const uint8_t v = x % 2 ? 255 : 0;
    return Rgba{v, v, v, 255};
  });
  const CollectRows out = Stretch(image, {100, 1});
  for (uint32_t x = 2; x < 98; ++x) EXPECT_NEAR(out.at(x, 0).g, 127.5, 12) << x;
}

TEST(ResamplerTest, AnEdgeStaysInPlaceWhenEnlargedAndShrunk) {
  // A vertical black-to-white edge halfway across must come out halfway
  // across at any width: the mapping of pixel centres has no drift.
  for (const uint32_t width : {5u, 37u, 80u, 333u}) {
    const RgbaImage image = MakeImage(40, 2, [](uint32_t x, uint32_t) {
      const uint8_t v = x < 20 ? 0 : 255;
      return Rgba{v, v, v, 255};
    });
    const CollectRows out = Stretch(image, {width, 1});
    for (uint32_t x = 0; x < width; ++x) {
      const double centre = (x + 0.5) / width;  // where this pixel sits, 0..1
      const float v = out.at(x, 0).r;
      if (centre < 0.5 - 2.5 / std::min(width, 40u)) {
        EXPECT_NEAR(v, 0, 1) << width << " at " << x;
      }
      if (centre > 0.5 + 2.5 / std::min(width, 40u)) {
        EXPECT_NEAR(v, 255, 1) << width << " at " << x;
      }
    }
    if (width % 2 == 0) {
      EXPECT_NEAR(out.at(width / 2 - 1, 0).r + out.at(width / 2, 0).r, 255, 1) << width;
    }
  }
}

}  // namespace
}  // namespace pic2bmp
