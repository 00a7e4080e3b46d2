#include "codecs/bmp_decoder.h"

#include "codecs/byte_stream.h"
#include "codecs/format_registry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace pic2bmp {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kLargestHeaderSize = 124;
// Uncompressed rows are read and converted in pieces of at most this many
// pixels, so that what a row takes beyond the bitmap does not grow with its
// width. A multiple of 8: every piece starts on a byte at any bit depth.
constexpr uint32_t kPiecePixels = 8192;

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitfields = 6,
  // What 3 and 4 mean under an OS/2 2.x header.
  kOs2Huffman1D = 3,
  kOs2Rle24 = 4,
};

// Windows's info headers: 40 bytes, and the versions that add colour masks,
// colour spaces and profiles.
bool IsWindowsInfoHeader(uint32_t size) {
  return size == kInfoHeaderSize || size == 52 || size == 56 || size == 108 || size == kLargestHeaderSize;
}

// OS/2 2.x's, of up to 64 bytes: its first 40 as Windows's first 40, then
// the units of the resolution, a reserved field, how the rows are recorded,
// the halftoning the pixels were rendered with and its two parameters, how
// the colours are encoded and a field for the application's use. Writers
// may cut it short after any field from the bit depth on, and the fields
// left out are zero.
bool IsOs2InfoHeader(uint32_t size) {
  if (IsWindowsInfoHeader(size)) return false;
  for (const uint32_t end : {16, 20, 24, 28, 32, 36, 42, 44, 46, 48, 60, 64}) {
    if (size == end) return true;
  }
  return false;
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Where the bitmap lies and how its messages name it: a BMP file, or an
// icon's or cursor's entry, which holds a BMP without its file header.
struct Placement {
  const char* name = "BMP";
  ImageFormat format = ImageFormat::kBmp;
  // An entry of an icon or a cursor: the info header at the start, its
  // height twice the picture's (the colour rows are followed by as many
  // rows of the AND mask), the colour rows straight after the colour table,
  // which holds what the header says in full, and a 32-bit pixel's fourth
  // byte its alpha.
  bool icon = false;
  // How the messages name what holds the bitmap.
  const char* holder = "the file";
};

[[noreturn]] void Corrupt(const Placement& at, const std::string& what) {
  throw DecodeError(DecodeFailure::kCorrupt, std::string(at.name) + " corrupt: " + what);
}
[[noreturn]] void Truncated(const Placement& at, const std::string& what) {
  throw DecodeError(DecodeFailure::kTruncated, std::string(at.name) + " truncated: " + what);
}
[[noreturn]] void Unsupported(const Placement& at, const std::string& what) {
  throw DecodeError(DecodeFailure::kUnsupported, std::string(at.name) + " unsupported: " + what);
}
[[noreturn]] void Unreadable(const Placement& at, const std::string& what) {
  throw DecodeError(DecodeFailure::kReadError, std::string(at.name) + " unreadable: " + what);
}

// One colour channel of a 16- or 32-bit pixel, given by its bit mask and
// widened or narrowed to 8 bits.
class Channel {
 public:
  Channel() = default;
  Channel(const Placement& at, uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    bits_ = std::popcount(mask);
    if ((mask >> shift_) != (bits_ == 32 ? UINT32_MAX : (uint32_t{1} << bits_) - 1)) {
      Corrupt(at, "a colour mask has gaps in it");
    }
  }
  bool present() const { return mask_ != 0; }
  uint8_t From(uint32_t pixel) const {
    if (bits_ == 0) return 0;
    const uint32_t value = (pixel & mask_) >> shift_;
    if (bits_ >= 8) return static_cast<uint8_t>(value >> (bits_ - 8));
    const uint32_t top = (uint32_t{1} << bits_) - 1;
    return static_cast<uint8_t>((value * 255 + top / 2) / top);
  }

 private:
  uint32_t mask_ = 0;
  int shift_ = 0;
  int bits_ = 0;
};

class BmpDecoder : public ImageDecoder {
 public:
  BmpDecoder(ByteSource& source, const DecodeLimits& limits, const Placement& at = {})
      : source_(source), limits_(limits), at_(at) {
    const uint64_t header_start = at.icon ? 0 : kFileHeaderSize;
    uint64_t pixel_offset = 0;
    uint32_t header_size = 0;
    if (at.icon) {
      uint8_t size_field[4];
      ReadAt(0, size_field, sizeof size_field);
      header_size = U32(size_field);
    } else {
      uint8_t file_header[kFileHeaderSize + 4];
      ReadAt(0, file_header, sizeof file_header);
      if (file_header[0] != 'B' || file_header[1] != 'M') Corrupt(at_, "no BM signature");
      pixel_offset = U32(file_header + 10);
      header_size = U32(file_header + 14);
    }

    std::array<uint8_t, kLargestHeaderSize> header{};
    int64_t height = 0;
    uint32_t colours_used = 0;
    if (header_size == kCoreHeaderSize) {
      ReadAt(header_start, header.data(), header_size);
      width_ = U16(header.data() + 4);
      height = U16(header.data() + 6);
      bits_ = U16(header.data() + 10);
      if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 24)
        Unsupported(at_, "" + std::to_string(bits_) + " bits per pixel");
    } else if (IsWindowsInfoHeader(header_size) || IsOs2InfoHeader(header_size)) {
      ReadAt(header_start, header.data(), header_size);
      const int32_t signed_width = static_cast<int32_t>(U32(header.data() + 4));
      height = static_cast<int32_t>(U32(header.data() + 8));
      bits_ = U16(header.data() + 14);
      compression_ = U32(header.data() + 16);
      colours_used = U32(header.data() + 32);
      if (signed_width < 0) Corrupt(at_, "negative width " + std::to_string(signed_width));
      width_ = static_cast<uint32_t>(signed_width);
      if (IsOs2InfoHeader(header_size)) CheckOs2Fields(header.data());
    } else {
      Unsupported(at_, "an info header of " + std::to_string(header_size) + " bytes");
    }
    // Rows are stored bottom-up; a negative height means top-down.
    top_down_ = height < 0;
    height_ = static_cast<uint32_t>(top_down_ ? -height : height);
    if (at.icon) {
      // Icon writers write none, and the other readers take a top-down
      // entry's AND mask as bottom-up (Pillow) or refuse it (ImageMagick).
      if (top_down_) Unsupported(at_, "a top-down entry (negative height)");
      if (height_ % 2) Corrupt(at_, "the height " + std::to_string(height_) + " is odd, not twice the picture's");
      height_ /= 2;
      if (compression_ != kRgb && compression_ != kBitfields && compression_ != kAlphaBitfields)
        Unsupported(at_, "compression method " + std::to_string(compression_) + " in an entry");
    }
    CheckFormat();
    CheckPictureSize(at_.name, width_, height_, limits);

    // Masks follow a 40-byte header; larger Windows headers hold them inside.
    uint64_t headers_end = header_start + header_size;
    std::array<uint8_t, 16> masks{};
    if (header_size > kInfoHeaderSize && IsWindowsInfoHeader(header_size)) {
      std::copy(header.begin() + 40, header.begin() + std::min<uint32_t>(header_size, 56), masks.begin());
    } else if (compression_ == kBitfields || compression_ == kAlphaBitfields) {
      const uint32_t mask_bytes = compression_ == kBitfields ? 12 : 16;
      ReadAt(headers_end, masks.data(), mask_bytes);
      headers_end += mask_bytes;
    }
    const uint32_t palette_entry_size = header_size == kCoreHeaderSize ? 3 : 4;
    if (at.icon) {
      // The colour table holds what the header says, or the full table of
      // 2^bits colours when it says 0; the pixels follow it.
      const uint64_t full = bits_ <= 8 ? uint64_t{1} << bits_ : 0;
      if (bits_ <= 8 && colours_used > full)
        Corrupt(at_, "a colour table of " + std::to_string(colours_used) + " entries for " + std::to_string(bits_) +
                         " bits per pixel");
      pixel_offset = headers_end + (colours_used ? colours_used : full) * palette_entry_size;
    }
    if (pixel_offset < headers_end)
      Corrupt(at_, "the pixel data offset " + std::to_string(pixel_offset) + " points into the headers");
    if (pixel_offset >= source_.Size())
      Truncated(at_, "the pixel data offset " + std::to_string(pixel_offset) + " lies past the end of " + at_.holder);
    pixel_offset_ = pixel_offset;
    SetUpChannels(masks, header_size >= 56 && IsWindowsInfoHeader(header_size));
    if (bits_ <= 8) ReadPalette(headers_end, palette_entry_size, colours_used);

    if (compression_ == kRgb || compression_ == kBitfields || compression_ == kAlphaBitfields) {
      stride_ = (uint64_t{width_} * bits_ + 31) / 32 * 4;
      // The last row's padding may be missing: some writers omit it.
      const uint64_t needed = stride_ * (height_ - 1) + (uint64_t{width_} * bits_ + 7) / 8;
      if (needed > source_.Size() - pixel_offset_) {
        Truncated(at_, "the pixels need " + std::to_string(needed) + " bytes, " + at_.holder + " holds " +
                  std::to_string(source_.Size() - pixel_offset_));
      }
    }
    // Run-length data may skip pixels; those stay transparent.
    const bool run_length = compression_ == kRle8 || compression_ == kRle4;
    info_ = {width_, height_, at.format, run_length || alpha_.present()};
  }

  const ImageInfo& info() const override { return info_; }
  // Where the stored pixels end: in an icon's entry, where its AND mask
  // begins.
  uint64_t pixels_end() const { return pixel_offset_ + stride_ * height_; }

  // RLE data is stored bottom-up and may skip rows: each row is delivered
  // as soon as the codes move off it.
  bool DecodeScattered(PixelSink& sink) override {
    if (!RunLength()) return false;
    CheckRowFits(at_.name, width_, uint64_t{width_} * 4, limits_);
    std::vector<uint8_t> row(size_t{width_} * 4);
    WalkRuns(
        [&](uint32_t, uint32_t x, uint8_t index) {
          std::copy(palette_[index].begin(), palette_[index].end(), row.data() + size_t{x} * 4);
        },
        [&](uint32_t y) {
          sink.Pixels(y, 0, 1, row.data());
          std::fill(row.begin(), row.end(), 0);
        });
    return true;
  }

  // Pixels that no run reaches are black, as in Decode's rows once their
  // alpha is dropped. Uncompressed rows take no row of memory of their own:
  // 24-bit pixels are stored as the bitmap stores them and read straight
  // into it, others converted a piece at a time.
  bool DecodeInto(Bitmap& bitmap, FinalRowSink* final_rows) override {
    CheckSize(bitmap);
    if (!RunLength()) {
      std::vector<uint8_t> packed(bits_ == 24 ? 0 : PieceBytes());
      std::vector<uint8_t> rgba(bits_ == 24 ? 0 : size_t{kPiecePixels} * 4);
      for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* bgr = bitmap.row(static_cast<int32_t>(y));
        if (bits_ == 24) {
          ReadAt(RowOffset(y), bgr, size_t{width_} * 3);
        } else {
          ForEachPiece(y, packed, [&](uint32_t x, uint32_t count, const uint8_t* in) {
            Unpack(in, rgba.data(), count);
            for (uint32_t i = 0; i < count; ++i) {
              uint8_t* out = bgr + (size_t{x} + i) * 3;
              out[0] = rgba[4 * i + 2];
              out[1] = rgba[4 * i + 1];
              out[2] = rgba[4 * i];
            }
          });
        }
        if (final_rows) final_rows->RowsFinal(static_cast<int32_t>(y), 1);
      }
      return true;
    }
    std::fill(bitmap.pixel_array().begin(), bitmap.pixel_array().end(), 0);
    WalkRuns(
        [&](uint32_t y, uint32_t x, uint8_t index) {
          uint8_t* bgr = bitmap.row(static_cast<int32_t>(y)) + size_t{x} * 3;
          bgr[0] = palette_[index][2];
          bgr[1] = palette_[index][1];
          bgr[2] = palette_[index][0];
        },
        [](uint32_t) {});
    return true;
  }

  void Decode(RowSink& sink) override {
    if (RunLength()) {
      DecodeRunLength(sink);
      return;
    }
    CheckRowFits(at_.name, width_, uint64_t{width_} * 4 + PieceBytes(), limits_);
    std::vector<uint8_t> packed(PieceBytes());
    std::vector<uint8_t> row(size_t{width_} * 4);
    for (uint32_t y = 0; y < height_; ++y) {
      ForEachPiece(y, packed, [&](uint32_t x, uint32_t count, const uint8_t* in) {
        Unpack(in, row.data() + size_t{x} * 4, count);
      });
      sink.Row(y, row.data());
    }
  }

 private:
  void CheckFormat() const {
    const std::string bits = std::to_string(bits_) + " bits per pixel";
    switch (compression_) {
      case kRgb:
        if (bits_ != 1 && bits_ != 2 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32)
          Unsupported(at_, "" + bits);
        return;
      case kRle8:
        if (bits_ != 8) Corrupt(at_, "8-bit run-length compression with " + bits);
        return;
      case kRle4:
        if (bits_ != 4) Corrupt(at_, "4-bit run-length compression with " + bits);
        return;
      case kBitfields:
      case kAlphaBitfields:
        if (bits_ != 16 && bits_ != 32) Corrupt(at_, "colour masks with " + bits);
        return;
      case kJpeg:
        Unsupported(at_, "a JPEG picture inside a BMP");
      case kPng:
        Unsupported(at_, "a PNG picture inside a BMP");
      default:
        Unsupported(at_, "compression method " + std::to_string(compression_));
    }
  }

  // OS/2 2.x's rows are recorded bottom-up and its colours as RGB, the only
  // ways it defines; its compressions are Windows's but for two of its own.
  // The units of the resolution and the halftoning the pixels were
  // rendered with change nothing in them.
  void CheckOs2Fields(const uint8_t* header) const {
    const uint16_t recording = U16(header + 44);
    const uint32_t colour_encoding = U32(header + 56);
    if (recording != 0) Unsupported(at_, "OS/2 recording algorithm " + std::to_string(recording));
    if (colour_encoding != 0) Unsupported(at_, "OS/2 colour encoding " + std::to_string(colour_encoding));
    if (compression_ == kOs2Huffman1D) Unsupported(at_, "OS/2 Huffman 1D compression");
    if (compression_ == kOs2Rle24) Unsupported(at_, "OS/2 24-bit run-length compression");
    if (compression_ > kRle4) Unsupported(at_, "compression method " + std::to_string(compression_));
  }

  void SetUpChannels(const std::array<uint8_t, 16>& masks, bool alpha_mask_in_header) {
    const uint32_t alpha_mask = alpha_mask_in_header || compression_ == kAlphaBitfields ? U32(masks.data() + 12) : 0;
    if (compression_ == kBitfields || compression_ == kAlphaBitfields) {
      red_ = Channel(at_, U32(masks.data()));
      green_ = Channel(at_, U32(masks.data() + 4));
      blue_ = Channel(at_, U32(masks.data() + 8));
      alpha_ = Channel(at_, alpha_mask);
    } else if (bits_ == 16) {
      red_ = Channel(at_, 0x7C00);
      green_ = Channel(at_, 0x03E0);
      blue_ = Channel(at_, 0x001F);
    } else if (bits_ == 32) {
      // The fourth byte is unused, as Windows reads it, unless a header that
      // has room for an alpha mask names one.
      red_ = Channel(at_, 0x00FF0000);
      green_ = Channel(at_, 0x0000FF00);
      blue_ = Channel(at_, 0x000000FF);
      alpha_ = Channel(at_, alpha_mask ? alpha_mask : at_.icon ? 0xFF000000 : 0);
    }
  }

  // Indexes past the stored entries show black.
  void ReadPalette(uint64_t start, uint32_t entry_size, uint32_t colours_used) {
    const uint32_t full = uint32_t{1} << bits_;
    const uint64_t room = (pixel_offset_ - start) / entry_size;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>({colours_used ? colours_used : full, full, room}));
    if (count == 0) Corrupt(at_, "the colour table is missing");
    std::vector<uint8_t> entries(size_t{count} * entry_size);
    ReadAt(start, entries.data(), entries.size());
    palette_.fill({0, 0, 0, 255});
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = entries.data() + size_t{i} * entry_size;
      palette_[i] = {entry[2], entry[1], entry[0], 255};
    }
  }

  // Where the stored pixels of row y (counted from the top) begin.
  uint64_t RowOffset(uint32_t y) const {
    const uint32_t stored = top_down_ ? y : height_ - 1 - y;
    return pixel_offset_ + stored * stride_;
  }

  size_t PieceBytes() const { return (size_t{std::min(kPiecePixels, width_)} * bits_ + 7) / 8; }

  // Reads row y's stored pixels a piece at a time into `packed` (of
  // PieceBytes()) and calls `piece(x, count, packed)` for each.
  template <typename Piece>
  void ForEachPiece(uint32_t y, std::vector<uint8_t>& packed, Piece piece) {
    const uint64_t start = RowOffset(y);
    for (uint32_t x = 0; x < width_; x += kPiecePixels) {
      const uint32_t count = std::min(kPiecePixels, width_ - x);
      ReadAt(start + uint64_t{x} * bits_ / 8, packed.data(), (size_t{count} * bits_ + 7) / 8);
      piece(x, count, packed.data());
    }
  }

  // Converts `count` stored pixels, starting on a byte, to red, green, blue,
  // alpha.
  void Unpack(const uint8_t* in, uint8_t* out, uint32_t count) const {
    if (bits_ <= 8) {
      const unsigned per_byte = 8 / bits_;
      const unsigned mask = (1u << bits_) - 1;
      for (uint32_t x = 0; x < count; ++x, out += 4) {
        const unsigned shift = 8 - bits_ * (x % per_byte + 1);
        const auto& colour = palette_[(in[x / per_byte] >> shift) & mask];
        std::copy(colour.begin(), colour.end(), out);
      }
    } else if (bits_ == 24) {
      for (uint32_t x = 0; x < count; ++x, in += 3, out += 4) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
      }
    } else {
      const bool wide = bits_ == 32;
      for (uint32_t x = 0; x < count; ++x, in += bits_ / 8, out += 4) {
        const uint32_t pixel = wide ? U32(in) : U16(in);
        out[0] = red_.From(pixel);
        out[1] = green_.From(pixel);
        out[2] = blue_.From(pixel);
        out[3] = alpha_.present() ? alpha_.From(pixel) : 255;
      }
    }
  }

  bool RunLength() const { return compression_ == kRle8 || compression_ == kRle4; }

  // To deliver the rows top-down, the whole picture is buffered first,
  // within the working-memory limit.
  void DecodeRunLength(RowSink& sink) {
    const size_t row_bytes = size_t{width_} * 4;
    const uint64_t image_bytes = uint64_t{row_bytes} * height_;
    CheckGatheringFits(at_.name, "a run-length picture", width_, height_, image_bytes, limits_);
    std::vector<uint8_t> image(image_bytes);
    WalkRuns(
        [&](uint32_t y, uint32_t x, uint8_t index) {
          std::copy(palette_[index].begin(), palette_[index].end(), image.data() + y * row_bytes + size_t{x} * 4);
        },
        [](uint32_t) {});
    for (uint32_t y = 0; y < height_; ++y) sink.Row(y, image.data() + y * row_bytes);
  }

  // Runs are drawn bottom-up (top-down for a negative height), clipped to
  // the picture; pixels that no run reaches stay clear (alpha 0). `put(y, x,
  // index)` draws a pixel (y counted from the top); `leave(y)` is called once
  // the codes have moved off a row they drew on: RLE never returns to a row.
  template <typename Put, typename Leave>
  void WalkRuns(Put put_pixel, Leave leave) {
    const bool four_bit = compression_ == kRle4;
    uint64_t x = 0, line = 0;
    bool drawn_on_line = false;
    const auto row_of = [&](uint64_t stored) {
      return static_cast<uint32_t>(top_down_ ? stored : height_ - 1 - stored);
    };
    auto put = [&](uint8_t index) {
      if (x < width_ && line < height_) {
        put_pixel(row_of(line), static_cast<uint32_t>(x), index);
        drawn_on_line = true;
      }
      ++x;
    };
    auto move_to_line = [&](uint64_t next) {
      if (drawn_on_line) leave(row_of(line));
      drawn_on_line = false;
      line = next;
    };

    if (!source_.Seek(pixel_offset_)) Truncated(at_, "the pixel data lies past the end of the file");
    ByteStream stream(source_);
    auto next = [&] {
      uint8_t byte;
      if (!stream.Next(byte)) {
        if (!source_.error().empty()) Unreadable(at_, source_.error());
        Truncated(at_, "the run-length data ends before the picture does");
      }
      return byte;
    };
    while (line < height_) {
      const uint8_t count = next();
      const uint8_t value = next();
      if (count > 0) {
        // Beyond the right edge nothing is drawn, so the loop stops there.
        const uint64_t drawn = x < width_ ? std::min<uint64_t>(count, width_ - x) : 0;
        for (uint64_t i = 0; i < drawn; ++i) put(four_bit ? (i % 2 ? value & 15 : value >> 4) : value);
        x += count - drawn;
      } else if (value == 0) {  // end of line
        x = 0;
        move_to_line(line + 1);
      } else if (value == 1) {  // end of bitmap
        break;
      } else if (value == 2) {  // move right and up
        x += next();
        const uint8_t up = next();
        if (up > 0) move_to_line(line + up);
      } else {  // `value` pixels stored as they are, padded to 16 bits
        const unsigned bytes = four_bit ? (value + 1u) / 2 : value;
        for (unsigned i = 0; i < bytes; ++i) {
          const uint8_t data = next();
          if (four_bit) {
            put(data >> 4);
            if (2 * i + 1 < value) put(data & 15);
          } else {
            put(data);
          }
        }
        if (bytes % 2) next();
      }
    }
    move_to_line(line);
  }

  void ReadAt(uint64_t position, uint8_t* buffer, size_t size) {
    if (!source_.Seek(position) || source_.Read(buffer, size) != size) {
      if (!source_.error().empty()) Unreadable(at_, "" + source_.error());
      Truncated(at_, std::string(at_.holder) + " ends too early");
    }
  }

  void CheckSize(const Bitmap& bitmap) const {
    if (static_cast<uint32_t>(bitmap.width()) != width_ || static_cast<uint32_t>(bitmap.height()) != height_) {
      throw std::invalid_argument("the bitmap does not have the picture's size");
    }
  }

  ByteSource& source_;
  const DecodeLimits limits_;
  const Placement at_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool top_down_ = false;
  uint16_t bits_ = 0;
  uint32_t compression_ = kRgb;
  uint64_t pixel_offset_ = 0;
  uint64_t stride_ = 0;
  Channel red_, green_, blue_, alpha_;
  std::array<std::array<uint8_t, 4>, 256> palette_{};
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenBmpDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<BmpDecoder>(source, limits);
}

IconBitmap OpenIconBitmap(ByteSource& entry, ImageFormat format, const char* name, const DecodeLimits& limits) {
  auto bitmap = std::make_unique<BmpDecoder>(entry, limits, Placement{name, format, true, "the entry"});
  IconBitmap opened{nullptr, bitmap->pixels_end()};
  opened.colours = std::move(bitmap);
  return opened;
}

}  // namespace pic2bmp
