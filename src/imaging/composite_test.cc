#include "imaging/composite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/resample.h"

namespace pic2bmp {
namespace {

// round((s * a + b * (255 - a)) / 255), halves up, by plain division.
int Blend(int s, int a, int b) { return (2 * (s * a + b * (255 - a)) + 255) / 510; }

// Rows are blended in calls of `slice` pixels: a whole row goes mostly
// through the vector code where the machine has it, slices of 7 wholly
// through the plain loop, and slices of 13 through both, meeting mid-row.
class CompositeRowSlicesTest : public testing::TestWithParam<int> {};

TEST_P(CompositeRowSlicesTest, MatchesTheFormulaForEverySourceAlphaAndBackground) {
  const int slice = GetParam();
  // One row holds every (source, alpha) pair; the three channels see the
  // source values in different orders so that a mixed-up channel shows.
  constexpr int kPairs = 256 * 256;
  std::vector<uint8_t> rgba(4 * kPairs);
  for (int i = 0; i < kPairs; ++i) {
    rgba[4 * i] = static_cast<uint8_t>(i);
    rgba[4 * i + 1] = static_cast<uint8_t>(255 - i);
    rgba[4 * i + 2] = static_cast<uint8_t>(i * 7);
    rgba[4 * i + 3] = static_cast<uint8_t>(i >> 8);
  }
  std::vector<uint8_t> bgr(3 * kPairs);
  int mismatches = 0;
  for (int b = 0; b < 256; ++b) {
    const int back[3] = {b, 255 - b, b ^ 0x5a};  // blue, green, red
    for (int i = 0; i < kPairs; ++i) {
      for (int c = 0; c < 3; ++c) bgr[3 * i + c] = static_cast<uint8_t>(back[c]);
    }
    for (int x = 0; x < kPairs; x += slice) {
      CompositeRow(rgba.data() + 4 * x, bgr.data() + 3 * x, static_cast<size_t>(std::min(slice, kPairs - x)));
    }
    for (int i = 0; i < kPairs; ++i) {
      const int a = rgba[4 * i + 3];
      for (int c = 0; c < 3; ++c) {
        const int expected = Blend(rgba[4 * i + 2 - c], a, back[c]);
        if (bgr[3 * i + c] != expected && ++mismatches <= 5) {
          ADD_FAILURE() << "s=" << int{rgba[4 * i + 2 - c]} << " a=" << a << " b=" << back[c] << " gave "
                        << int{bgr[3 * i + c]} << ", expected " << expected;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(WholeRowsAndSlices, CompositeRowSlicesTest, testing::Values(256 * 256, 7, 13));

TEST(CompositeRowTest, TouchesNothingPastTheRowAtAnyWidth) {
  // Each width is blended inside a larger buffer whose bytes around the row
  // must stay as they were.
  constexpr size_t kGuard = 32;
  for (size_t width = 0; width <= 40; ++width) {
    std::vector<uint8_t> rgba(4 * width + 2 * kGuard, 0x77);
    std::vector<uint8_t> bgr(3 * width + 2 * kGuard, 0x33);
    for (size_t i = 0; i < 4 * width; ++i) rgba[kGuard + i] = static_cast<uint8_t>(i * 37 + width);
    for (size_t i = 0; i < 3 * width; ++i) bgr[kGuard + i] = static_cast<uint8_t>(i * 11);
    const std::vector<uint8_t> before = bgr;
    CompositeRow(rgba.data() + kGuard, bgr.data() + kGuard, width);
    for (size_t i = 0; i < bgr.size(); ++i) {
      const bool inside = i >= kGuard && i < kGuard + 3 * width;
      if (!inside) {
        ASSERT_EQ(bgr[i], before[i]) << "width " << width << ", byte " << i;
        continue;
      }
      const size_t pixel = (i - kGuard) / 3;
      const size_t channel = (i - kGuard) % 3;
      const uint8_t* source = rgba.data() + kGuard + 4 * pixel;
      ASSERT_EQ(bgr[i], Blend(source[2 - channel], source[3], before[i])) << "width " << width << ", byte " << i;
    }
  }
}

TEST(CompositeRowTest, OverAnotherRowWritesTheInPlaceResultAndLeavesThatRowAlone) {
  constexpr size_t kWidth = 37;  // vector blocks and a tail
  std::vector<uint8_t> rgba(4 * kWidth);
  std::vector<uint8_t> under(3 * kWidth);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 53 + 9);
  for (size_t i = 0; i < under.size(); ++i) under[i] = static_cast<uint8_t>(i * 29 + 200);
  const std::vector<uint8_t> under_before = under;
  std::vector<uint8_t> in_place = under;
  CompositeRow(rgba.data(), in_place.data(), kWidth);
  std::vector<uint8_t> over(3 * kWidth, 0xEE);
  CompositeRowOver(rgba.data(), under.data(), over.data(), kWidth);
  EXPECT_EQ(over, in_place);
  EXPECT_EQ(under, under_before);
}

TEST(CompositeRowTest, StoresRedGreenBlueAsBlueGreenRed) {
  const uint8_t rgba[] = {10, 20, 30, 255, 40, 50, 60, 0};
  uint8_t bgr[] = {1, 2, 3, 4, 5, 6};
  CompositeRow(rgba, bgr, 2);
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 6), (std::vector<uint8_t>{30, 20, 10, 4, 5, 6}));
}

TEST(CompositePremultipliedRowTest, BlendsRoundsAndClipsOvershoot) {
  const PremultipliedPixel pixels[] = {
      {10, 20, 30, 255},      // opaque: the colour itself
      {0, 0, 0, 0},           // transparent: the background
      {100, 50, 0, 127.5f},   // half: colour plus half the background
      {300, -4, 128, 270},    // filter overshoot on every side
      {-2, 255.6f, 0, -3},    // undershoot of alpha keeps slightly more background
  };
  std::vector<uint8_t> bgr = {200, 100, 50, 200, 100, 50, 200, 100, 50, 200, 100, 50, 200, 100, 50};
  CompositePremultipliedRow(pixels, bgr.data(), 5);
  EXPECT_EQ(bgr, (std::vector<uint8_t>{30, 20, 10,       //
                                        200, 100, 50,     //
                                        100, 100, 125,    //
                                        116, 0, 255,      //
                                        202, 255, 49}));  //
}

}  // namespace
}  // namespace pic2bmp
