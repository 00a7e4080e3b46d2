#pragma once

#include <cstdint>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

struct WebpOptions {
  bool lossless = false;
  // Of a lossy picture, 0 to 100.
  float quality = 90;
};

// Encodes with libwebp: a lossy picture with alpha has it in an ALPH chunk
// of the extended format, a lossless one in its bitstream. Throws
// std::invalid_argument.
std::vector<uint8_t> EncodeWebp(const RgbaImage& image, const WebpOptions& options = {});

// One frame of an animation: a still WebP file, whose picture it shows at
// `left`, `top` (even numbers, as the format stores them halved).
struct WebpFrame {
  std::vector<uint8_t> still;
  uint32_t left = 0;
  uint32_t top = 0;
  // Drawn over what the canvas shows under it, rather than replacing it.
  bool blend = true;
  // Cleared when the next frame comes.
  bool dispose = false;
  uint32_t duration_ms = 100;
};

struct WebpAnimationOptions {
  uint32_t canvas_width = 0;
  uint32_t canvas_height = 0;
  // 0xAARRGGBB, stored as blue, green, red, alpha.
  uint32_t background = 0xFFFFFFFF;
  uint16_t loops = 0;
};

// An animated WebP file put together from the frames' chunks, as a muxer
// writes it. Throws std::invalid_argument.
std::vector<uint8_t> WebpAnimation(const std::vector<WebpFrame>& frames, const WebpAnimationOptions& options);

}  // namespace pic2bmp::test
