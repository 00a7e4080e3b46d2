#include "codecs/format_registry.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"

namespace pic2bmp {
namespace {

struct GifClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// A file with no colour table at all, neither the screen's nor the frame's,
// is read as Pillow, ImageMagick and vips read it: index i is grey i.
const ColorMapObject& GreyRamp() {
  static std::array<GifColorType, 256> greys = [] {
    std::array<GifColorType, 256> colours;
    for (int i = 0; i < 256; ++i) {
      const auto grey = static_cast<GifByteType>(i);
      colours[i] = {grey, grey, grey};
    }
    return colours;
  }();
  static const ColorMapObject ramp{256, 8, false, greys.data()};
  return ramp;
}

[[noreturn]] void Truncated() {
  throw DecodeError(DecodeFailure::kTruncated, "GIF truncated: the file ends too early");
}
[[noreturn]] void EndsEarly() {
  throw DecodeError(DecodeFailure::kCorrupt, "GIF corrupt: the picture data ends before its last pixel");
}

// The picture data of a frame whose LZW minimum code size is 9 to 12, which
// giflib refuses and Pillow and ImageMagick read (gdk-pixbuf up to 11):
// codes start 10 to 13 bits wide and grow to 12 at most, and the table is
// still of 4096 codes, so that from a minimum of 12 it has no room for a
// string and every code is a single index. No colour table reaches an
// index above 255: it keeps its low 8 bits, as Pillow gives it.
class WideCodeReader {
 public:
  WideCodeReader(ByteSource& source, unsigned code_size, uint64_t pixels)
      : source_(source), code_size_(code_size), clear_(1u << code_size), pixels_left_(pixels) {
    Clear();
  }

  // The next `count` indices. After the frame's last, the rest of its data
  // is read up to its terminator, as giflib reads it.
  void Read(uint8_t* indices, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      if (string_.empty()) NextString();
      indices[i] = string_.back();
      string_.pop_back();
    }
    pixels_left_ -= count;
    if (pixels_left_ > 0) return;
    while (!ended_) NextBlock();
  }

 private:
  static constexpr uint32_t kTableSize = 4096;
  static constexpr unsigned kWidestCode = 12;

  void Clear() {
    next_ = clear_ + 2;
    width_ = code_size_ + 1;
    previous_.reset();
  }

  void NextBlock() {
    uint8_t size = 0;
    ReadExactly(&size, 1);
    if (size == 0) {
      ended_ = true;
      return;
    }
    ReadExactly(block_.data(), size);
    block_size_ = size;
    block_at_ = 0;
  }

  void ReadExactly(uint8_t* buffer, size_t size) {
    if (source_.Read(buffer, size) == size) return;
    if (!source_.error().empty()) throw DecodeError(DecodeFailure::kReadError, "GIF unreadable: " + source_.error());
    Truncated();
  }

  uint32_t NextCode() {
    while (bit_count_ < width_) {
      while (block_at_ == block_size_) {
        if (ended_) EndsEarly();
        NextBlock();
      }
      bits_ |= uint32_t{block_[block_at_++]} << bit_count_;
      bit_count_ += 8;
    }
    const uint32_t code = bits_ & ((1u << width_) - 1);
    bits_ >>= width_;
    bit_count_ -= width_;
    return code;
  }

  // The indices of `code`'s string, last first, onto string_.
  void Push(uint32_t code) {
    while (code >= clear_) {
      string_.push_back(suffix_[code]);
      code = prefix_[code];
    }
    string_.push_back(static_cast<uint8_t>(code));
  }
  uint8_t First(uint32_t code) const { return code < clear_ ? static_cast<uint8_t>(code) : first_[code]; }

  void NextString() {
    uint32_t code = NextCode();
    while (code == clear_) {
      Clear();
      code = NextCode();
    }
    if (code == clear_ + 1) EndsEarly();  // the end code before the last pixel
    if (!previous_) {
      if (code > clear_) Defective();
      Push(code);
      previous_ = code;
      return;
    }
    uint8_t first = 0;
    if (code < next_) {
      first = First(code);
      Push(code);
    } else if (code == next_ && next_ < kTableSize) {  // the string about to be added
      first = First(*previous_);
      string_.push_back(first);
      Push(*previous_);
    } else {
      Defective();
    }
    if (next_ < kTableSize) {
      prefix_[next_] = static_cast<uint16_t>(*previous_);
      suffix_[next_] = first;
      first_[next_] = First(*previous_);
      if (++next_ == 1u << width_ && width_ < kWidestCode) ++width_;
    }
    previous_ = code;
  }

  // As giflib says it of a code past its table.
  [[noreturn]] static void Defective() {
    throw DecodeError(DecodeFailure::kCorrupt, std::string("GIF corrupt: ") + GifErrorString(D_GIF_ERR_IMAGE_DEFECT));
  }

  ByteSource& source_;
  const unsigned code_size_;
  const uint32_t clear_;
  uint64_t pixels_left_;
  std::array<uint8_t, 255> block_{};
  size_t block_size_ = 0, block_at_ = 0;
  bool ended_ = false;
  uint32_t bits_ = 0;
  unsigned bit_count_ = 0;
  uint32_t next_ = 0;
  unsigned width_ = 0;
  std::optional<uint32_t> previous_;
  std::array<uint16_t, kTableSize> prefix_{};
  std::array<uint8_t, kTableSize> suffix_{}, first_{};
  std::vector<uint8_t> string_;
};

// The first frame alone is the picture, shown as a viewer shows it before any
// animation: at the size of the logical screen, with the screen clear (alpha
// 0) wherever the frame does not cover it, and the frame's transparent index
// clear too. A screen width or height of zero takes the frame's right or
// bottom edge instead.
class GifDecoder : public ImageDecoder {
 public:
  GifDecoder(ByteSource& source, const DecodeLimits& limits) : source_(source), limits_(limits) {
    int error = D_GIF_SUCCEEDED;
    gif_.reset(DGifOpen(this, &GifDecoder::ReadStream, &error));
    if (!gif_) Fail(error);
    // A screen beyond the limits is refused before anything else is read.
    const bool screen_sized = gif_->SWidth > 0 && gif_->SHeight > 0;
    if (screen_sized) CheckPictureSize("GIF", gif_->SWidth, gif_->SHeight, limits);

    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_.get(), &type) != GIF_OK) Fail(gif_->Error);
      if (type == IMAGE_DESC_RECORD_TYPE) break;
      if (type == TERMINATE_RECORD_TYPE) {
        throw DecodeError(DecodeFailure::kCorrupt, "GIF corrupt: the file holds no picture");
      }
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_.get(), &code, &block) != GIF_OK) Fail(gif_->Error);
      // Only the control block just before the frame applies to it.
      GraphicsControlBlock control;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        transparent = control.TransparentColor;
      }
      while (block) {
        if (DGifGetExtensionNext(gif_.get(), &block) != GIF_OK) Fail(gif_->Error);
      }
    }
    // giflib stops at a minimum code size above 8, with the frame's
    // descriptor and colours read; from 9 to 12 its data is read here.
    if (DGifGetImageDesc(gif_.get()) != GIF_OK && !ReadsWideCodes(gif_->Error)) Fail(gif_->Error);

    const GifImageDesc& frame = gif_->Image;
    left_ = static_cast<uint32_t>(frame.Left);
    top_ = static_cast<uint32_t>(frame.Top);
    frame_width_ = static_cast<uint32_t>(frame.Width);
    frame_height_ = static_cast<uint32_t>(frame.Height);
    interlaced_ = frame.Interlace;
    const uint32_t width = gif_->SWidth > 0 ? static_cast<uint32_t>(gif_->SWidth) : left_ + frame_width_;
    const uint32_t height = gif_->SHeight > 0 ? static_cast<uint32_t>(gif_->SHeight) : top_ + frame_height_;
    if (!screen_sized) CheckPictureSize("GIF", width, height, limits);
    // A frame far larger than its screen still costs its whole size to
    // decompress, so it is held to the limits too.
    if (frame_width_ > 0 && frame_height_ > 0) CheckPictureSize("GIF", frame_width_, frame_height_, limits);

    colours_ = frame.ColorMap ? frame.ColorMap : gif_->SColorMap ? gif_->SColorMap : &GreyRamp();
    if (wide_code_size_) wide_codes_.emplace(source_, wide_code_size_, uint64_t{frame_width_} * frame_height_);
    transparent_ = transparent;
    visible_width_ = left_ < width ? std::min(frame_width_, width - left_) : 0;
    visible_height_ = top_ < height ? std::min(frame_height_, height - top_) : 0;
    const bool covers = left_ == 0 && top_ == 0 && frame_width_ >= width && frame_height_ >= height;
    info_ = {width, height, ImageFormat::kGif, transparent != NO_TRANSPARENT_COLOR || !covers};
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    std::vector<uint8_t> row(size_t{info_.width} * 4);
    if (!interlaced_) {
      std::vector<uint8_t> line(frame_width_);
      for (uint32_t y = 0; y < info_.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        if (Shows(y)) {
          ReadLine(line);
          Paint(line.data(), row.data());
        }
        sink.Row(y, row.data());
      }
      return;
    }
    // Interlaced lines arrive in four passes; to deliver the rows top-down,
    // the visible part of the frame is buffered as colour indices first,
    // within the working-memory limit.
    const uint64_t index_bytes = uint64_t{visible_width_} * visible_height_;
    CheckGatheringFits("GIF", "an interlaced picture", visible_width_, visible_height_, index_bytes, limits_);
    std::vector<uint8_t> indices(index_bytes);
    ReadVisibleLines([&](uint32_t line_y, const uint8_t* line) {
      std::copy_n(line, visible_width_, indices.begin() + static_cast<ptrdiff_t>(line_y) * visible_width_);
    });
    for (uint32_t y = 0; y < info_.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      if (Shows(y)) Paint(indices.data() + size_t{y - top_} * visible_width_, row.data());
      sink.Row(y, row.data());
    }
  }

  // Interlaced lines are delivered as each pass decodes them.
  bool DecodeScattered(PixelSink& sink) override {
    if (!interlaced_) return false;
    std::vector<uint8_t> row(size_t{info_.width} * 4);
    ReadVisibleLines([&](uint32_t line_y, const uint8_t* line) {
      Paint(line, row.data());
      sink.Pixels(top_ + line_y, left_, 1, row.data());
    });
    return true;
  }

  // The colours with alpha dropped: the transparent index keeps its table
  // colour, and pixels the frame does not reach are black, as in Decode's rows.
  bool DecodeInto(Bitmap& bitmap, FinalRowSink*) override {
    if (static_cast<uint32_t>(bitmap.width()) != info_.width ||
        static_cast<uint32_t>(bitmap.height()) != info_.height) {
      throw std::invalid_argument("the bitmap does not have the picture's size");
    }
    std::fill(bitmap.pixel_array().begin(), bitmap.pixel_array().end(), 0);
    ReadVisibleLines([&](uint32_t line_y, const uint8_t* line) {
      uint8_t* out = bitmap.row(static_cast<int32_t>(top_ + line_y)) + size_t{left_} * 3;
      for (uint32_t i = 0; i < visible_width_; ++i, out += 3) {
        if (line[i] >= colours_->ColorCount) continue;
        const GifColorType& colour = colours_->Colors[line[i]];
        out[0] = colour.Blue;
        out[1] = colour.Green;
        out[2] = colour.Red;
      }
    });
    return true;
  }

 private:
  static int ReadStream(GifFileType* gif, GifByteType* buffer, int size) {
    auto* self = static_cast<GifDecoder*>(gif->UserData);
    const size_t got = self->source_.Read(buffer, static_cast<size_t>(size));
    if (got < static_cast<size_t>(size)) self->ran_past_end_ = true;
    if (got > 0) self->last_byte_ = buffer[got - 1];
    return static_cast<int>(got);
  }

  bool Shows(uint32_t y) const { return y >= top_ && y - top_ < visible_height_; }

  // Decodes the frame's lines that fall on the screen: `visible(y, indices)`
  // for each, y counted from the frame's top. Lines below the screen are
  // never decompressed, except in an interlaced frame, whose every pass runs
  // to the frame's bottom line.
  template <typename Visible>
  void ReadVisibleLines(Visible visible) {
    std::vector<uint8_t> line(frame_width_);
    if (!interlaced_) {
      for (uint32_t line_y = 0; line_y < visible_height_; ++line_y) {
        ReadLine(line);
        visible(line_y, line.data());
      }
      return;
    }
    static constexpr uint32_t kPassStart[] = {0, 4, 2, 1};
    static constexpr uint32_t kPassStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (uint32_t line_y = kPassStart[pass]; line_y < frame_height_; line_y += kPassStep[pass]) {
        ReadLine(line);
        if (line_y < visible_height_) visible(line_y, line.data());
      }
    }
  }

  void ReadLine(std::vector<uint8_t>& line) {
    if (frame_width_ == 0) return;
    if (wide_codes_) {
      wide_codes_->Read(line.data(), frame_width_);
    } else if (DGifGetLine(gif_.get(), line.data(), static_cast<int>(frame_width_)) != GIF_OK) {
      Fail(gif_->Error);
    }
  }

  // Whether giflib's failure to open the frame's data was a minimum code
  // size of 9 to 12, the last byte it read, whose data is then read here.
  bool ReadsWideCodes(int error) {
    if (error != D_GIF_ERR_READ_FAILED || ran_past_end_ || !source_.error().empty()) return false;
    if (last_byte_ <= 8 || last_byte_ > 12) return false;
    wide_code_size_ = last_byte_;
    return true;
  }

  // An index past the colour table has no colour; it shows black. The
  // transparent index keeps its table colour too, under alpha 0, for a
  // reader that ignores alpha.
  void Paint(const uint8_t* indices, uint8_t* row) const {
    uint8_t* out = row + size_t{left_} * 4;
    for (uint32_t i = 0; i < visible_width_; ++i, out += 4) {
      const int index = indices[i];
      if (index < colours_->ColorCount) {
        const GifColorType& colour = colours_->Colors[index];
        out[0] = colour.Red;
        out[1] = colour.Green;
        out[2] = colour.Blue;
      }
      out[3] = index == transparent_ ? 0 : 255;
    }
  }

  // giflib names some failures to read by what it was reading (a screen
  // descriptor it could not read whole is "no screen descriptor"), and some
  // not at all: whether the file ran out only the reads here can tell.
  [[noreturn]] void Fail(int error) const {
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
    if (!source_.error().empty()) throw DecodeError(DecodeFailure::kReadError, "GIF unreadable: " + source_.error());
    if (ran_past_end_) Truncated();
    // With every byte there, giflib's "read failed" means an LZW minimum code
    // size it rejects: the last byte it read, past what is read here too.
    if (error == D_GIF_ERR_READ_FAILED) {
      throw DecodeError(DecodeFailure::kCorrupt,
                        "GIF corrupt: an LZW minimum code size of " + std::to_string(last_byte_) + ", more than 12");
    }
    // Its "end of file too soon" is the LZW end code before the last pixel.
    if (error == D_GIF_ERR_EOF_TOO_SOON) EndsEarly();
    const char* reason = GifErrorString(error);
    throw DecodeError(DecodeFailure::kCorrupt,
                      "GIF corrupt: " + (reason ? std::string(reason) : "error " + std::to_string(error)));
  }

  ByteSource& source_;
  const DecodeLimits limits_;
  bool ran_past_end_ = false;
  uint8_t last_byte_ = 0;
  std::unique_ptr<GifFileType, GifClose> gif_;
  uint8_t wide_code_size_ = 0;  // 9 to 12 when WideCodeReader reads the data
  std::optional<WideCodeReader> wide_codes_;
  const ColorMapObject* colours_ = nullptr;
  int transparent_ = NO_TRANSPARENT_COLOR;
  uint32_t left_ = 0, top_ = 0, frame_width_ = 0, frame_height_ = 0;
  uint32_t visible_width_ = 0, visible_height_ = 0;
  bool interlaced_ = false;
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenGifDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<GifDecoder>(source, limits);
}

}  // namespace pic2bmp
