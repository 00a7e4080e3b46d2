#pragma once

// What the icon and cursor decoder takes from the BMP decoder: an entry of
// an icon or a cursor that is no PNG holds a BMP without its file header,
// read by the same code as a BMP file.

#include <cstdint>
#include <memory>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

struct IconBitmap {
  // The colour rows, the picture's size (half the height its header gives),
  // uncompressed or in bit fields, stored bottom-up (an entry of a negative
  // height is refused). A 32-bit picture's alpha is its fourth
  // byte, unless the header names another alpha mask; other depths are
  // opaque.
  std::unique_ptr<ImageDecoder> colours;
  // Where the AND mask begins in the entry: a 1-bit row for each colour
  // row, each padded to 32 bits, bottom row first as the colour rows are.
  uint64_t mask_offset = 0;
};

// Reads the info header and colour table at the start of `entry` and checks
// them against the limits; `name` starts the messages ("ICO", "CUR"), and
// `format` is the one the decoder's info gives. Throws DecodeError. The
// decoder reads from `entry` while it lives.
IconBitmap OpenIconBitmap(ByteSource& entry, ImageFormat format, const char* name, const DecodeLimits& limits);

}  // namespace pic2bmp
