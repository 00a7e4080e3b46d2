#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/byte_source.h"

namespace pic2bmp {

class Bitmap;

// What a decoder may take on. Checked from the header, before any pixel
// memory is allocated.
struct DecodeLimits {
  uint64_t max_pixels = 268'435'456;  // 2^28: 16384 x 16384
};

// A file that cannot be decoded: unknown format, refused by the limits,
// truncated or corrupt. The message says which, for the error report.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ImageFormat { kPng, kJpeg, kGif, kBmp, kTiff };

const char* ImageFormatName(ImageFormat format);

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

// The format a file's first bytes announce (at least 16 bytes are looked
// at when present), or none.
std::optional<ImageFormat> DetectImageFormat(std::span<const uint8_t> head);

// Opens a decoder on `source`, positioned at the start of the file, for the
// format its bytes announce. Throws DecodeError. The decoder reads from
// `source` while it lives, so `source` must outlive it.
std::unique_ptr<ImageDecoder> OpenImageDecoder(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp
