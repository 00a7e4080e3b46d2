#include "codecs/format_registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/png/png_reading.h"

namespace pic2bmp {
namespace {

enum ColourType : uint8_t { kGrey = 0, kTruecolour = 2, kIndexed = 3, kGreyAlpha = 4, kTruecolourAlpha = 6 };

unsigned Channels(uint8_t colour_type) {
  switch (colour_type) {
    case kTruecolour: return 3;
    case kGreyAlpha: return 2;
    case kTruecolourAlpha: return 4;
    default: return 1;
  }
}


// Forwards only the rows from `first` on: those before were delivered already.
class RowsFrom : public RowSink {
 public:
  RowsFrom(RowSink& sink, uint32_t first) : sink_(sink), first_(first) {}
  void Row(uint32_t y, const uint8_t* rgba) override {
    if (y >= first_) sink_.Row(y, rgba);
  }

 private:
  RowSink& sink_;
  uint32_t first_;
};

// Unfiltered rows into straight RGBA, 8 bits a sample, as libspng gives them:
// 16-bit samples keep their high byte, smaller ones are scaled up, and the
// tRNS colour key is matched at the picture's own depth.
class RowConverter {
 public:
  explicit RowConverter(const PngHeader& header) : header_(header), rgba_(size_t{header.width} * 4) {}

  // Null when a pixel names a palette entry the palette does not have.
  const uint8_t* Convert(const uint8_t* row) {
    const uint32_t width = header_.width;
    uint8_t* out = rgba_.data();
    const bool wide = header_.bit_depth == 16;
    switch (header_.colour_type) {
      case kTruecolourAlpha:
        if (!wide) return row;
        for (size_t i = 0; i < size_t{width} * 4; ++i) out[i] = row[i * 2];
        return out;
      case kGreyAlpha:
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t grey = wide ? row[x * 4] : row[x * 2];
          out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = grey;
          out[x * 4 + 3] = wide ? row[x * 4 + 2] : row[x * 2 + 1];
        }
        return out;
      case kTruecolour:
        for (uint32_t x = 0; x < width; ++x) {
          uint16_t sample[3];
          for (int c = 0; c < 3; ++c) {
            sample[c] = wide ? static_cast<uint16_t>(row[x * 6 + c * 2] << 8 | row[x * 6 + c * 2 + 1]) : row[x * 3 + c];
            out[x * 4 + c] = static_cast<uint8_t>(wide ? sample[c] >> 8 : sample[c]);
          }
          const bool clear = header_.has_key && sample[0] == header_.key[0] && sample[1] == header_.key[1] &&
                             sample[2] == header_.key[2];
          out[x * 4 + 3] = clear ? 0 : 255;
        }
        return out;
      case kGrey: {
        const unsigned depth = header_.bit_depth;
        const unsigned top = depth >= 8 ? 255 : (1u << depth) - 1;
        for (uint32_t x = 0; x < width; ++x) {
          uint16_t sample;
          uint8_t grey;
          if (wide) {
            sample = static_cast<uint16_t>(row[x * 2] << 8 | row[x * 2 + 1]);
            grey = row[x * 2];
          } else {
            sample = SmallSample(row, x, depth);
            grey = static_cast<uint8_t>(sample * (255 / top));
          }
          out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = grey;
          out[x * 4 + 3] = header_.has_key && sample == header_.key[0] ? 0 : 255;
        }
        return out;
      }
      case kIndexed:
        for (uint32_t x = 0; x < width; ++x) {
          const unsigned index = SmallSample(row, x, header_.bit_depth);
          if (index >= header_.palette_entries) return nullptr;
          std::memcpy(out + x * 4, &header_.palette[index * 4], 4);
        }
        return out;
      default:
        return nullptr;
    }
  }

 private:
  // The x-th sample of 1, 2, 4 or 8 bits, leftmost in the high bits.
  static uint16_t SmallSample(const uint8_t* row, uint32_t x, unsigned depth) {
    if (depth == 8) return row[x];
    const size_t bit = size_t{x} * depth;
    const unsigned shift = 8 - depth - bit % 8;
    return static_cast<uint16_t>(row[bit / 8] >> shift & ((1u << depth) - 1));
  }

  const PngHeader& header_;
  std::vector<uint8_t> rgba_;
};

class PngDecoder : public ImageDecoder {
 public:
  // How much is inflated per call: isal_inflate's overhead per call shrinks
  // the more each one writes, and a batch this size stays in cache.
  static constexpr size_t kBatchBytes = size_t{1} << 16;

  PngDecoder(ByteSource& source, const DecodeLimits& limits, PngInflating inflating)
      : source_(source), limits_(limits), inflating_(inflating), libspng_(OpenSpngDecoder(source, limits, &header_)) {}

  const ImageInfo& info() const override { return libspng_->info(); }

  void Decode(RowSink& sink) override {
    if (header_.interlaced) return libspng_->Decode(sink);
    if (DecodeRows(sink)) return;
    // The data is damaged or out of the ordinary: libspng re-reads the file
    // from the start, reports what is wrong, and delivers the rows not yet
    // delivered.
    if (!source_.Seek(0)) throw DecodeError(DecodeFailure::kReadError, "PNG unreadable: seek failed");
    RowsFrom rest(sink, delivered_);
    OpenSpngDecoder(source_, limits_)->Decode(rest);
  }

  bool DecodeScattered(PixelSink& sink) override { return header_.interlaced && libspng_->DecodeScattered(sink); }

 private:
  bool DecodeRows(RowSink& sink) {
    const unsigned bits = Channels(header_.colour_type) * header_.bit_depth;
    const size_t row_bytes = (size_t{header_.width} * bits + 7) / 8;
    const unsigned pixel_bytes = std::max(1u, bits / 8);
    // Rows are inflated a batch at a time, each a filter byte and the row;
    // the row above a batch's first is the batch before's last, and above
    // the picture's first are zeros. A batch is at least a row: libspng
    // refused a picture whose two rows exceed the limits.
    const size_t stride = row_bytes + 1;
    const size_t batch_rows = std::clamp<size_t>(kBatchBytes / stride, 1, header_.height);
    RowConverter converter(header_);
    const uint64_t pixels = uint64_t{header_.width} * header_.height;
    const auto batches = OpenPngBatches(source_, batch_rows * stride, uint64_t{stride} * header_.height, pixels,
                                        uint64_t{header_.width} * 4, limits_, inflating_);
    const uint8_t* prior = batches->AboveTheFirstRow();
    for (uint32_t y = 0; y < header_.height;) {
      const size_t rows = std::min<size_t>(batch_rows, header_.height - y);
      uint8_t* row = batches->Next(rows * stride);
      if (!row) return false;
      for (size_t i = 0; i < rows; ++i, ++y, prior = row, row += stride) {
        if (!UnfilterPngRow(row[0], row + 1, prior + 1, row_bytes, pixel_bytes)) return false;
        const uint8_t* rgba = converter.Convert(row + 1);
        if (!rgba) return false;
        sink.Row(y, rgba);
        delivered_ = y + 1;
      }
    }
    return batches->Finish();
  }

  ByteSource& source_;
  const DecodeLimits limits_;
  const PngInflating inflating_;
  PngHeader header_;
  std::unique_ptr<ImageDecoder> libspng_;
  uint32_t delivered_ = 0;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenPngDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<PngDecoder>(source, limits, PngInflating::kBySize);
}

std::unique_ptr<ImageDecoder> OpenPngDecoderInflating(ByteSource& source, const DecodeLimits& limits,
                                                      PngInflating inflating) {
  return std::make_unique<PngDecoder>(source, limits, inflating);
}

}  // namespace pic2bmp
