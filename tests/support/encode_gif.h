#pragma once

#include <cstdint>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

// One frame: its pixels must be opaque or clear (alpha 255 or 0), in at most
// 255 colours; the clear ones become the frame's transparent index.
struct GifFrame {
  RgbaImage image;
  uint16_t left = 0;
  uint16_t top = 0;
  bool interlaced = false;
  // The first frame uses the global colour table unless this is set; the
  // others always bring their own.
  bool local_colours = false;
};

struct GifOptions {
  // Zero: the first frame's far edge.
  uint16_t screen_width = 0;
  uint16_t screen_height = 0;
};

// Encodes with giflib. Throws std::invalid_argument.
std::vector<uint8_t> EncodeGif(const std::vector<GifFrame>& frames, const GifOptions& options = {});
std::vector<uint8_t> EncodeGif(const RgbaImage& image);

}  // namespace pic2bmp::test
