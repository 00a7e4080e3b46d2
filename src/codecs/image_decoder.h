#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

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
  // And its scans together may cover at most this many pixels, each counted
  // once for every scan that carries one of its colours: a hundred scans
  // over a large picture take seconds, however few bytes they hold. Ten
  // scans over the largest picture the working memory lets through stay
  // far below.
  uint64_t max_scan_pixels = uint64_t{1} << 31;
  // Memory a decoder may take beyond the picture's own bitmap: what it holds
  // of the picture at once (rows, strips, tiles, coefficients) and what its
  // library allocates. A picture that would need more is refused before
  // that memory is taken.
  uint64_t max_working_bytes = uint64_t{256} << 20;
};

// Why a picture could not be decoded, for callers and tests to act on; the
// message says it in words, for the error report.
enum class DecodeFailure {
  kUnknownFormat,   // no format this program reads announces itself
  kTruncated,       // the file ends before the picture does
  kCorrupt,         // the data contradicts itself or its format
  kUnsupported,     // valid, but a variant this program does not read
  kRefusedByLimit,  // would take more pixels, scans or memory than the limits allow
  kReadError,       // the bytes could not be read
};

// "unknown format", "truncated", ...: the reason in a few words.
const char* DecodeFailureName(DecodeFailure reason);

class DecodeError : public std::runtime_error {
 public:
  DecodeError(DecodeFailure reason, const std::string& message);
  DecodeFailure reason() const;

 private:
  DecodeFailure reason_;
};

// What the decoders check a picture against the limits with, before they
// allocate anything for it. Each throws DecodeError; `format` starts the
// message ("PNG", "BMP", ...).

// Refuses a picture whose header declares no pixels or more than the limits
// allow. A picture within the limits that still does not fit in memory is no
// decode error: decoders let std::bad_alloc through to whoever reports
// running out of memory.
void CheckPictureSize(const char* format, uint64_t width, uint64_t height, const DecodeLimits& limits);

// Refuses a picture that must be buffered whole before its rows can be
// delivered top-down (`what`: "an interlaced picture", "a run-length
// picture") when the `bytes` that buffer takes exceed the working-memory
// limit.
void CheckGatheringFits(const char* format, const char* what, uint64_t width, uint64_t height, uint64_t bytes,
                        const DecodeLimits& limits);

// Refuses a picture whose row alone, as a decoder holds it to deliver it
// whole (`bytes`: the row and whatever else grows with the width), exceeds
// the working-memory limit: a picture one pixel high may be hundreds of
// millions of pixels wide.
void CheckRowFits(const char* format, uint64_t width, uint64_t bytes, const DecodeLimits& limits);

// "1 MiB", or the bytes of a bound that is no whole number of MiB.
std::string ByteAmount(uint64_t bytes);

// One for each row of the format table (format_registry.cc).
enum class ImageFormat { kPng, kJpeg, kGif, kBmp, kTiff, kIco, kCur, kPnm, kPam, kQoi, kWebp, kJpeg2000, kAvif, kHeic, kJpegXl, kTga };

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

// Receives decoded pixels in the order the file stores them, for formats
// that store a row in pieces or the rows out of order (interlaced passes,
// run-length codes that skip). Each call gives, of row y, the pixels first,
// first + step, first + 2 step, ... below the width, as `rgba` holds them:
// a whole row's width of red, green, blue, alpha, 8 bits each, alpha not
// premultiplied, valid only during the call, whose other pixels mean
// nothing. Each pixel comes at most once; one that never comes is clear
// (alpha 0).
class PixelSink {
 public:
  virtual ~PixelSink() = default;
  virtual void Pixels(uint32_t y, uint32_t first, uint32_t step, const uint8_t* rgba) = 0;
};

// Told which rows of a bitmap are done while the bitmap is still being drawn,
// so that they can be put to use (written to the bitmap's file) before the
// rest is. Whoever owns the bitmap says when its drawing begins and when it
// fails (through BitmapDrawing below); whoever draws it says which rows are
// final, in any order, some twice or never: a sink must not count on
// hearing of every row.
class FinalRowSink {
 public:
  virtual ~FinalRowSink() = default;
  // `bitmap`, at its final size, is drawn from now on. Its pixels stay where
  // they are, and alive, until Abandon() or, when the drawing succeeds,
  // until the sink's owner is done with the sink: the sink may read them
  // on another thread until then. Never throws.
  virtual void Begin(const Bitmap& bitmap) = 0;
  // Rows `top` to `top + count - 1`, counted from the top, hold their final
  // pixels. Never throws.
  virtual void RowsFinal(int32_t top, int32_t count) = 0;
  // The drawing failed and the bitmap is about to be let go of: returns
  // only once nothing reads its pixels any more. Never throws.
  virtual void Abandon() = 0;
};

// Tells `sink`, when there is one, of the drawing of `bitmap` for the scope
// that owns the bitmap: Begin at once, and Abandon if the scope is left
// before Done(). Declare it after the bitmap, so that on the way out of a
// failed drawing the sink stops reading the pixels before they are released.
class BitmapDrawing {
 public:
  BitmapDrawing(FinalRowSink* sink, const Bitmap& bitmap) : sink_(sink) {
    if (sink_) sink_->Begin(bitmap);
  }
  BitmapDrawing(const BitmapDrawing&) = delete;
  BitmapDrawing& operator=(const BitmapDrawing&) = delete;
  ~BitmapDrawing() {
    if (sink_) sink_->Abandon();
  }
  // The bitmap is drawn and held by its picture.
  void Done() { sink_ = nullptr; }

 private:
  FinalRowSink* sink_;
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
  // picture's size: no row is converted twice. `final_rows`, when not null
  // and told of the bitmap already, may be told of rows as they are done.
  // Returns false, having read nothing, when this decoder has no such path;
  // then call Decode instead. Otherwise as Decode: throws DecodeError, call
  // one of the two once.
  virtual bool DecodeInto(Bitmap&, FinalRowSink* = nullptr) { return false; }
  // Delivers the pixels to `sink` as the file stores them, holding nothing
  // of the picture beyond a row: for the formats whose picture would
  // otherwise have to be buffered whole before the first row could be
  // delivered.
  // Returns false, having read nothing, when the rows come in order anyway;
  // then call Decode or DecodeInto. Otherwise as Decode: throws DecodeError
  // (pixels delivered before must then be thrown away); call one of the
  // three once.
  virtual bool DecodeScattered(PixelSink&) { return false; }
};

}  // namespace pic2bmp
