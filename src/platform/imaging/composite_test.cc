#include "platform/imaging/composite.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/imaging/resample.h"

namespace pic2bmp {
namespace {

// round((s * a + b * (255 - a)) / 255), halves up, by plain division.
int Blend(int s, int a, int b) { return (2 * (s * a + b * (255 - a)) + 255) / 510; }

TEST(CompositeRowTest, MatchesTheFormulaForEverySourceAlphaAndBackground) {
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
    CompositeRow(rgba.data(), bgr.data(), kPairs);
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
