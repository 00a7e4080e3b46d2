#include "platform/formats/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/formats/picture_size.h"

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
// clear too. A screen with a zero side takes the frame's far edge instead.
class GifDecoder : public ImageDecoder {
 public:
  GifDecoder(ByteSource& source, const DecodeLimits& limits) : source_(source) {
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
    std::vector<uint8_t> line(frame_width_);
    std::vector<uint8_t> row(size_t{info_.width} * 4);
    if (!interlaced_) {
      for (uint32_t y = 0; y < info_.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        if (y >= top_ && y - top_ < visible_height_) {
          ReadLine(line);
          Paint(line.data(), row.data());
        }
        sink.Row(y, row.data());
      }
      // Lines beyond the screen are read too, so that damage there shows.
      for (uint32_t line_y = visible_height_; line_y < frame_height_; ++line_y) ReadLine(line);
      return;
    }
    // Interlaced lines arrive in four passes; the visible part of the frame
    // is gathered as colour indices first.
    std::vector<uint8_t> indices(size_t{visible_width_} * visible_height_);
    static constexpr uint32_t kPassStart[] = {0, 4, 2, 1};
    static constexpr uint32_t kPassStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (uint32_t line_y = kPassStart[pass]; line_y < frame_height_; line_y += kPassStep[pass]) {
        ReadLine(line);
        if (line_y < visible_height_) {
          std::copy_n(line.begin(), visible_width_, indices.begin() + static_cast<ptrdiff_t>(line_y) * visible_width_);
        }
      }
    }
    for (uint32_t y = 0; y < info_.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      if (y >= top_ && y - top_ < visible_height_)
        Paint(indices.data() + size_t{y - top_} * visible_width_, row.data());
      sink.Row(y, row.data());
    }
  }

 private:
  static int ReadStream(GifFileType* gif, GifByteType* buffer, int size) {
    auto* self = static_cast<GifDecoder*>(gif->UserData);
    const size_t got = self->source_.Read(buffer, static_cast<size_t>(size));
    if (got < static_cast<size_t>(size)) self->ran_past_end_ = true;
    return static_cast<int>(got);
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
    if (ran_past_end_ || error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON) {
      throw DecodeError(DecodeFailure::kTruncated, "GIF truncated: the file ends too early");
    }
    const char* reason = GifErrorString(error);
    throw DecodeError(DecodeFailure::kCorrupt,
                      "GIF corrupt: " + (reason ? std::string(reason) : "error " + std::to_string(error)));
  }

  ByteSource& source_;
  bool ran_past_end_ = false;
  std::unique_ptr<GifFileType, GifClose> gif_;
  const ColorMapObject* colours_ = nullptr;
  int transparent_ = NO_TRANSPARENT_COLOR;
  uint32_t left_ = 0, top_ = 0, frame_width_ = 0, frame_height_ = 0;
  uint32_t visible_width_ = 0, visible_height_ = 0;
  bool interlaced_ = false;
  ImageInfo info_;
};

}  // namespace

bool LooksLikeGif(std::span<const uint8_t> head) {
  return head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

std::unique_ptr<ImageDecoder> OpenGifDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<GifDecoder>(source, limits);
}

}  // namespace pic2bmp
