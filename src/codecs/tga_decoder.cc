// Truevision TGA, read by our own code: colour-mapped (8-bit indices into a
// map of 15-, 16-, 24- or 32-bit entries), greyscale (8 bits) and true
// colour (15, 16, 24, 32 bits), each uncompressed or run-length encoded.
// Rows are stored bottom-up unless the descriptor says top-down, and each
// row left to right unless it says right to left. Run-length packets may
// run on from one row into the next.
//
// Alpha, as ImageMagick reads it, and Pillow where it reads the variant: a
// 32-bit pixel or map entry carries 8 bits of it, whatever the descriptor's
// alpha bits or a TGA 2.0 extension area's attributes type say; a 15- or
// 16-bit pixel carries it in its top bit when the descriptor counts an
// alpha bit (Pillow leaves that bit out); a 15- or 16-bit map entry
// carries none.
#include "codecs/byte_stream.h"
#include "codecs/format_registry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace pic2bmp {
namespace {

constexpr size_t kHeaderSize = 18;
// A run-length packet gives at most this many pixels.
constexpr uint64_t kLongestPacket = 128;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

[[noreturn]] void Fail(DecodeFailure reason, const std::string& what) { throw DecodeError(reason, "TGA " + what); }

uint8_t FiveBits(uint32_t value) { return static_cast<uint8_t>(((value & 31) * 255 + 15) / 31); }

// A 15- or 16-bit colour: 5 bits each of red, green and blue, and the top
// bit alpha when `alpha`.
std::array<uint8_t, 4> FromSixteen(uint16_t p, bool alpha) {
  return {FiveBits(p >> 10), FiveBits(p >> 5), FiveBits(p), static_cast<uint8_t>(!alpha || (p & 0x8000) ? 255 : 0)};
}

class TgaDecoder : public ImageDecoder {
 public:
  TgaDecoder(ByteSource& source, const DecodeLimits& limits) : source_(source), limits_(limits) {
    uint8_t header[kHeaderSize];
    ReadAt(0, header, sizeof header);
    if (!LooksLikeTga(header)) Fail(DecodeFailure::kCorrupt, "corrupt: the header contradicts itself");
    const uint8_t id_length = header[0];
    const bool has_map = header[1] == 1;
    image_type_ = header[2];
    const uint16_t map_first = U16(header + 3), map_length = U16(header + 5);
    const uint8_t map_entry_bits = header[7];
    width_ = U16(header + 12);
    height_ = U16(header + 14);
    bits_ = header[16];
    const uint8_t descriptor = header[17];
    right_to_left_ = descriptor & 0x10;
    top_down_ = descriptor & 0x20;
    CheckPictureSize("TGA", width_, height_, limits);

    const uint64_t map_start = kHeaderSize + id_length;
    const uint64_t map_entry_bytes = (map_entry_bits + 7) / 8;
    pixel_offset_ = map_start + (has_map ? map_entry_bytes * map_length : 0);
    if (pixel_offset_ > source_.Size()) Fail(DecodeFailure::kTruncated, "truncated: the file ends in its colour map");
    const unsigned type = image_type_ & 7;
    if (type == 1) {
      ReadMap(map_start, map_first, map_length, map_entry_bits);
      alpha_ = map_entry_bits == 32;
    } else {
      alpha_ = bits_ == 32 || ((bits_ == 16 || bits_ == 15) && (descriptor & 15) != 0);
    }
    pixel_bytes_ = (bits_ + 7) / 8;

    // The least the pixels take, from the header alone: a picture the file
    // cannot hold is refused before any memory is taken for it.
    const uint64_t pixels = uint64_t{width_} * height_;
    const uint64_t needed = RunLength() ? (pixels + kLongestPacket - 1) / kLongestPacket * (1 + pixel_bytes_)
                                        : pixels * pixel_bytes_;
    const uint64_t held = source_.Size() - pixel_offset_;
    if (needed > held) {
      Fail(DecodeFailure::kTruncated, "truncated: the pixels need at least " + std::to_string(needed) +
                                          " bytes, the file holds " + std::to_string(held));
    }
    info_ = {width_, height_, ImageFormat::kTga, alpha_};
  }

  const ImageInfo& info() const override { return info_; }

  // Run-length rows stored bottom-up arrive bottom first: each is delivered
  // as soon as it is whole.
  bool DecodeScattered(PixelSink& sink) override {
    if (!RunLength() || top_down_) return false;
    CheckRowFits("TGA", width_, uint64_t{width_} * 4, limits_);
    std::vector<uint8_t> row(size_t{width_} * 4);
    WalkRuns(row.data(), [&](uint32_t y) { sink.Pixels(y, 0, 1, row.data()); });
    return true;
  }

  void Decode(RowSink& sink) override {
    const size_t row_bytes = size_t{width_} * 4;
    if (!RunLength()) {
      CheckRowFits("TGA", width_, uint64_t{width_} * (4 + pixel_bytes_), limits_);
      std::vector<uint8_t> stored(size_t{width_} * pixel_bytes_);
      std::vector<uint8_t> row(row_bytes);
      for (uint32_t y = 0; y < height_; ++y) {
        const uint32_t line = top_down_ ? y : height_ - 1 - y;
        ReadAt(pixel_offset_ + uint64_t{line} * stored.size(), stored.data(), stored.size());
        for (uint32_t i = 0; i < width_; ++i) Convert(stored.data() + size_t{i} * pixel_bytes_, row.data() + Column(i));
        sink.Row(y, row.data());
      }
      return;
    }
    if (top_down_) {
      CheckRowFits("TGA", width_, row_bytes, limits_);
      std::vector<uint8_t> row(row_bytes);
      WalkRuns(row.data(), [&](uint32_t y) { sink.Row(y, row.data()); });
      return;
    }
    // To deliver bottom-up runs top row first, the whole picture is
    // gathered first, within the working-memory limit.
    CheckGatheringFits("TGA", "a run-length picture stored bottom-up", width_, height_, uint64_t{row_bytes} * height_,
                       limits_);
    std::vector<uint8_t> image(row_bytes * height_);
    std::vector<uint8_t> row(row_bytes);
    WalkRuns(row.data(), [&](uint32_t y) { std::copy(row.begin(), row.end(), image.begin() + y * row_bytes); });
    for (uint32_t y = 0; y < height_; ++y) sink.Row(y, image.data() + y * row_bytes);
  }

 private:
  bool RunLength() const { return image_type_ & 8; }

  // Where stored pixel i of a row goes in the row's red, green, blue, alpha.
  size_t Column(uint32_t i) const { return size_t{right_to_left_ ? width_ - 1 - i : i} * 4; }

  // The map entries an 8-bit index can reach; indices outside the map are
  // refused as they come.
  void ReadMap(uint64_t start, uint16_t first, uint16_t length, uint8_t entry_bits) {
    map_first_ = first;
    const uint32_t reachable = first >= 256 ? 0 : std::min<uint32_t>(length, 256 - first);
    map_size_ = reachable;
    const size_t entry_bytes = (entry_bits + 7) / 8;
    std::vector<uint8_t> entries(reachable * entry_bytes);
    ReadAt(start, entries.data(), entries.size());
    for (uint32_t i = 0; i < reachable; ++i) {
      const uint8_t* e = entries.data() + i * entry_bytes;
      if (entry_bytes == 2) {
        map_[i] = FromSixteen(U16(e), false);
      } else {
        map_[i] = {e[2], e[1], e[0], static_cast<uint8_t>(entry_bytes == 4 ? e[3] : 255)};
      }
    }
  }

  void Convert(const uint8_t* in, uint8_t* out) const {
    std::array<uint8_t, 4> colour;
    switch (image_type_ & 7) {
      case 1: {
        const unsigned index = in[0];
        if (index < map_first_ || index - map_first_ >= map_size_) {
          Fail(DecodeFailure::kCorrupt, "corrupt: colour index " + std::to_string(index) + " lies outside the colour map");
        }
        colour = map_[index - map_first_];
        break;
      }
      case 3:
        colour = {in[0], in[0], in[0], 255};
        break;
      default:
        if (pixel_bytes_ == 2) {
          colour = FromSixteen(U16(in), alpha_);
        } else {
          colour = {in[2], in[1], in[0], static_cast<uint8_t>(pixel_bytes_ == 4 ? in[3] : 255)};
        }
    }
    std::copy(colour.begin(), colour.end(), out);
  }

  // Decodes the packets into `row`, one stored row after another, and
  // calls `done(y)` (y counted from the top) when row y is whole. Pixels
  // the packets give past the picture's last are not read.
  template <typename Done>
  void WalkRuns(uint8_t* row, Done done) {
    if (!source_.Seek(pixel_offset_)) Fail(DecodeFailure::kTruncated, "truncated: the file ends before its pixels");
    ByteStream stream(source_);
    uint8_t pixel[4];
    unsigned left = 0;
    bool repeat = false;
    for (uint32_t line = 0; line < height_; ++line) {
      for (uint32_t i = 0; i < width_; ++i) {
        if (left == 0) {
          const uint8_t packet = Next(stream);
          left = (packet & 127) + 1;
          repeat = packet & 128;
          if (repeat) NextPixel(stream, pixel);
        }
        if (!repeat) NextPixel(stream, pixel);
        --left;
        Convert(pixel, row + Column(i));
      }
      done(top_down_ ? line : height_ - 1 - line);
    }
  }

  void NextPixel(ByteStream& stream, uint8_t* pixel) {
    for (size_t i = 0; i < pixel_bytes_; ++i) pixel[i] = Next(stream);
  }

  uint8_t Next(ByteStream& stream) {
    uint8_t byte;
    if (!stream.Next(byte)) Ended();
    return byte;
  }

  [[noreturn]] void Ended() {
    if (!source_.error().empty()) Fail(DecodeFailure::kReadError, "unreadable: " + source_.error());
    Fail(DecodeFailure::kTruncated, "truncated: the file ends in its pixels");
  }

  void ReadAt(uint64_t position, uint8_t* buffer, size_t size) {
    if (!source_.Seek(position) || source_.Read(buffer, size) != size) {
      if (!source_.error().empty()) Fail(DecodeFailure::kReadError, "unreadable: " + source_.error());
      Fail(DecodeFailure::kTruncated, "truncated: the file ends too early");
    }
  }

  ByteSource& source_;
  const DecodeLimits limits_;
  uint8_t image_type_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint8_t bits_ = 0;
  size_t pixel_bytes_ = 0;
  bool right_to_left_ = false;
  bool top_down_ = false;
  bool alpha_ = false;
  uint64_t pixel_offset_ = 0;
  uint32_t map_first_ = 0;
  uint32_t map_size_ = 0;
  std::array<std::array<uint8_t, 4>, 256> map_{};
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenTgaDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<TgaDecoder>(source, limits);
}

}  // namespace pic2bmp
