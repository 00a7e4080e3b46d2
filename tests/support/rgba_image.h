#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace pic2bmp::test {

using Rgba = std::array<uint8_t, 4>;

// A picture as tests write and compare it: red, green, blue, alpha (straight),
// top row first, no padding.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  RgbaImage() = default;
  RgbaImage(uint32_t width, uint32_t height) : width(width), height(height), rgba(size_t{width} * height * 4) {}

  uint8_t* at(uint32_t x, uint32_t y) { return rgba.data() + (size_t{y} * width + x) * 4; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return rgba.data() + (size_t{y} * width + x) * 4; }
  Rgba pixel(uint32_t x, uint32_t y) const { return {at(x, y)[0], at(x, y)[1], at(x, y)[2], at(x, y)[3]}; }
  bool operator==(const RgbaImage&) const = default;
};

RgbaImage MakeImage(uint32_t width, uint32_t height, const std::function<Rgba(uint32_t x, uint32_t y)>& colour);

// Each pixel over `background`, opaque, as the rendering route draws it
// (rounded to nearest): what two decoders' pictures are compared by, since
// the colour of a clear pixel means nothing and a lossy alpha weighs its own.
RgbaImage OverBackground(const RgbaImage& image, Rgba background = {40, 160, 220, 255});

// Smooth gradients, so lossy formats stay close; with `alpha`, a diagonal
// pattern of clear, half-clear and opaque pixels.
RgbaImage TestPattern(uint32_t width, uint32_t height, bool alpha = false);

// Grey levels a depth of `bits` holds exactly, in a diagonal pattern; with
// `alpha`, the alpha runs through the whole range too.
RgbaImage GreyLevels(uint32_t width, uint32_t height, int bits, bool alpha = false);

// A picture of at most `count` colours (count <= 256), each pixel one of them,
// opaque unless `alpha`.
RgbaImage FewColours(uint32_t width, uint32_t height, unsigned count, bool alpha = false);

// The largest difference of any channel of any pixel; images of different
// sizes differ by 256.
int MaxDifference(const RgbaImage& a, const RgbaImage& b);

// For gtest: the size and the first few pixels, not a million bytes.
void PrintTo(const RgbaImage& image, std::ostream* out);

}  // namespace pic2bmp::test
