#include "support/rgba_image.h"

#include <algorithm>
#include <cstdlib>

namespace pic2bmp::test {

RgbaImage MakeImage(uint32_t width, uint32_t height, const std::function<Rgba(uint32_t x, uint32_t y)>& colour) {
  RgbaImage image(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgba c = colour(x, y);
      std::copy(c.begin(), c.end(), image.at(x, y));
    }
  }
  return image;
}

RgbaImage OverBackground(const RgbaImage& image, Rgba background) {
  return MakeImage(image.width, image.height, [&](uint32_t x, uint32_t y) {
    const Rgba p = image.pixel(x, y);
    Rgba out{0, 0, 0, 255};
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((p[c] * p[3] + background[c] * (255 - p[3]) + 127) / 255);
    return out;
  });
}

RgbaImage TestPattern(uint32_t width, uint32_t height, bool alpha) {
  const uint32_t wide = std::max(width, 2u) - 1;
  const uint32_t tall = std::max(height, 2u) - 1;
  return MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    const uint8_t a = !alpha ? 255 : (x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 128 : 255;
    return Rgba{static_cast<uint8_t>(x * 255 / wide), static_cast<uint8_t>(y * 255 / tall),
                static_cast<uint8_t>((x + y) * 255 / (wide + tall)), a};
  });
}

RgbaImage GreyLevels(uint32_t width, uint32_t height, int bits, bool alpha) {
  const unsigned top = bits >= 8 ? 255 : (1u << bits) - 1;
  return MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    const auto level = static_cast<uint8_t>((x + 2 * y) % (top + 1) * 255 / top);
    return Rgba{level, level, level, static_cast<uint8_t>(alpha ? (x * 40 + y * 7) % 256 : 255)};
  });
}

RgbaImage FewColours(uint32_t width, uint32_t height, unsigned count, bool alpha) {
  return MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    const unsigned i = (x + y * 3) % count;
    const uint8_t a = !alpha ? 255 : i % 3 == 0 ? 0 : i % 3 == 1 ? 100 : 255;
    return Rgba{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11), static_cast<uint8_t>(i * 101 + 7), a};
  });
}

int MaxDifference(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(a.rgba[i] - b.rgba[i]));
  return worst;
}

void PrintTo(const RgbaImage& image, std::ostream* out) {
  *out << image.width << " x " << image.height << " RGBA";
  const size_t pixels = std::min<size_t>(image.rgba.size() / 4, 4);
  for (size_t i = 0; i < pixels; ++i) {
    *out << (i ? " " : " {");
    for (int c = 0; c < 4; ++c) *out << (c ? "," : "") << int{image.rgba[i * 4 + c]};
  }
  if (pixels) *out << (image.rgba.size() / 4 > pixels ? " ...}" : "}");
}

}  // namespace pic2bmp::test
