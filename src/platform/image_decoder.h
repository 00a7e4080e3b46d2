#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/decode_error.h"

namespace pic2bmp {

class Bitmap;

// What a decoder may take on, so that a small file cannot make it take
// gigabytes or minutes. What is refused by them fails with
// DecodeFailure::kRefusedByLimit.
struct DecodeLimits {
  // Checked from the header, before any pixel memory is allocated.
  uint64_t max_pixels = 268'435'456;  // 2^28: 16384 x 16384
  // A progressive JPEG may split its data into any number of scans, and each
  // scan costs a pass over the whole picture however few bytes it holds.
  // Encoders write about ten.
  int max_scans = 100;
  // What may be kept of the ancillary PNG chunks (text, ICC profile, EXIF):
  // one compressed chunk inflates to at most the first, all of them together
  // take at most the second, and there are at most `max_chunks` of them
  // (libspng 0.7 keeps to its own 1000 whatever it is given). Image data is
  // streamed and not counted.
  size_t max_chunk_bytes = size_t{1} << 20;
  size_t max_chunk_cache_bytes = size_t{64} << 20;
  int max_chunks = 1000;
};

enum class ImageFormat { kPng, kJpeg, kGif, kBmp, kTiff };

struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  ImageFormat format = ImageFormat::kPng;
  // False when every pixel is known to be opaque (a JPEG, a BMP without an
  // alpha channel, a PNG with neither alpha nor tRNS).
  bool has_alpha = true;
};

// Receives decoded pixels: one row at a time, top row first, `width` pixels
// of red, green, blue, alpha, 8 bits each, alpha not premultiplied. The row
// is only valid during the call.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Row(uint32_t y, const uint8_t* rgba) = 0;
};

// One picture opened for decoding; its header has been read and checked.
class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  virtual const ImageInfo& info() const = 0;
  // Delivers every row to `sink` exactly once, y = 0 to height - 1 in order.
  // Throws DecodeError if the data turns out truncated or corrupt; rows
  // delivered before that must then be thrown away. Call once.
  virtual void Decode(RowSink& sink) = 0;
  // Decodes the colours, alpha dropped, straight into `bitmap`, which has the
  // picture's size: no row is converted twice. Returns false, having read
  // nothing, when this decoder has no such path; then call Decode instead.
  // Otherwise as Decode: throws DecodeError, call one of the two once.
  virtual bool DecodeInto(Bitmap&) { return false; }
};

}  // namespace pic2bmp
