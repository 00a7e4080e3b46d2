#pragma once

#include <array>
#include <memory>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// What the chunks before the image data say, once libspng has read and
// checked every one of them against the limits.
struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bit_depth = 0;
  uint8_t colour_type = 0;
  bool interlaced = false;
  // Palette pictures: red, green, blue and alpha (from tRNS, else opaque)
  // of each entry.
  std::array<uint8_t, 256 * 4> palette{};
  uint32_t palette_entries = 0;
  // Grey and truecolour pictures: the samples of the one clear colour, at
  // the picture's own depth.
  bool has_key = false;
  uint16_t key[3] = {};
};

// libspng's PNG decoder. The program's own (png_decoder.h) reads the header
// through it, and leaves it interlaced pictures and any file whose image
// data or later chunks are not plainly intact.
// Reads the header and checks it against the limits. Throws DecodeError.
// With `header`, also says what it read there.
std::unique_ptr<ImageDecoder> OpenSpngDecoder(ByteSource& source, const DecodeLimits& limits,
                                              PngHeader* header = nullptr);

}  // namespace pic2bmp
