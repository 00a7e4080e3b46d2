#pragma once

#include <cstdint>

namespace pic2bmp {

// A colour as the window state holds it: 0x00BBGGRR, red in the lowest byte.
using Colour = int32_t;

inline constexpr Colour kWhite = 0x00FFFFFF;
inline constexpr Colour kBlack = 0;

struct Rgb {
  uint8_t r, g, b;
};

inline constexpr Rgb RgbOf(Colour colour) {
  const auto bits = static_cast<uint32_t>(colour);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16)};
}

inline constexpr Colour ColourOf(Rgb rgb) {
  return static_cast<Colour>(rgb.r | (uint32_t{rgb.g} << 8) | (uint32_t{rgb.b} << 16));
}

}  // namespace pic2bmp
