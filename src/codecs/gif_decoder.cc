#include "codecs/format_registry.h"

#include <gif_lib.h>

#include <algorithm>
#include <new>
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
    if (DGifGetImageDesc(gif_.get()) != GIF_OK) Fail(gif_->Error);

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

    colours_ = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
    if (!colours_) throw DecodeError(DecodeFailure::kCorrupt, "GIF corrupt: the picture has no colour table");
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
    if (frame_width_ > 0 && DGifGetLine(gif_.get(), line.data(), static_cast<int>(frame_width_)) != GIF_OK) {
      Fail(gif_->Error);
    }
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
    if (ran_past_end_) throw DecodeError(DecodeFailure::kTruncated, "GIF truncated: the file ends too early");
    // With every byte there, giflib's "read failed" means an LZW minimum code
    // size it rejects: the last byte it read.
    if (error == D_GIF_ERR_READ_FAILED) {
      throw DecodeError(DecodeFailure::kCorrupt,
                        "GIF corrupt: an LZW minimum code size of " + std::to_string(last_byte_) + ", more than 8");
    }
    // Its "end of file too soon" is the LZW end code before the last pixel.
    if (error == D_GIF_ERR_EOF_TOO_SOON) {
      throw DecodeError(DecodeFailure::kCorrupt, "GIF corrupt: the picture data ends before its last pixel");
    }
    const char* reason = GifErrorString(error);
    throw DecodeError(DecodeFailure::kCorrupt,
                      "GIF corrupt: " + (reason ? std::string(reason) : "error " + std::to_string(error)));
  }

  ByteSource& source_;
  const DecodeLimits limits_;
  bool ran_past_end_ = false;
  uint8_t last_byte_ = 0;
  std::unique_ptr<GifFileType, GifClose> gif_;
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

// The entry of the GIF module, libpic2bmp_gif.so, which the program looks
// up by the name the format table gives.
extern "C" const pic2bmp::DecoderModule* pic2bmp_gif_module() {
  static constexpr pic2bmp::DecoderModule module{PIC2BMP_VERSION, pic2bmp::OpenGifDecoder};
  return &module;
}
