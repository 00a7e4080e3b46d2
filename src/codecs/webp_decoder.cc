#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/format_registry.h"
#include "platform/bitmap.h"

namespace pic2bmp {
namespace {

constexpr char kFormat[] = "WebP";

uint32_t Le24(const uint8_t* p) { return p[0] | p[1] << 8 | uint32_t{p[2]} << 16; }
uint32_t Le32(const uint8_t* p) { return Le24(p) | uint32_t{p[3]} << 24; }

// libwebp's status, named as its header names it, and what the program does
// with it.
[[noreturn]] void Fail(VP8StatusCode status, const std::string& what) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      throw std::bad_alloc();
    case VP8_STATUS_NOT_ENOUGH_DATA:
      throw DecodeError(DecodeFailure::kTruncated,
                        "WebP truncated: " + what + " ends early (VP8_STATUS_NOT_ENOUGH_DATA)");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      throw DecodeError(
          DecodeFailure::kUnsupported,
          "WebP unsupported: " + what + " uses a feature libwebp does not read (VP8_STATUS_UNSUPPORTED_FEATURE)");
    case VP8_STATUS_INVALID_PARAM:
      throw DecodeError(DecodeFailure::kCorrupt, "WebP corrupt: " + what + " is malformed (VP8_STATUS_INVALID_PARAM)");
    default:
      throw DecodeError(DecodeFailure::kCorrupt, "WebP corrupt: " + what + " is damaged (VP8_STATUS_BITSTREAM_ERROR)");
  }
}

[[noreturn]] void Corrupt(const std::string& why) {
  throw DecodeError(DecodeFailure::kCorrupt, "WebP corrupt: " + why);
}

// What libwebp allocates to decode one frame of `width` x `height` besides
// its output: a lossless frame is decoded whole as 32-bit pixels, since its
// back-references reach anywhere above, plus a band of rows; a lossy one
// holds rows of macroblocks, and its alpha plane whole (once compressed,
// once as the plane).
uint64_t FrameWorkingBytes(uint64_t width, uint64_t height, bool lossless, bool alpha) {
  const uint64_t rows = 256 * width;
  if (lossless) return 4 * width * height + rows;
  return (alpha ? 2 * width * height : 0) + rows;
}

struct DemuxDelete {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimDecoderDelete {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// A still picture (lossy, lossless, lossy with an alpha chunk, any of them
// in the extended format), or an animation, whose picture is its first
// frame as a viewer shows it before the animation runs: composed on the
// canvas, which is clear (alpha 0) wherever the frame does not cover it, by
// libwebp's animation decoder. The background colour the file suggests is
// not used, as browsers do not use it. The other frames are never decoded.
// libwebp reads from memory, so the file is read whole first, its size
// counted as working memory; what its RIFF header promises is checked
// before, and the picture's size from its first chunk.
class WebpDecoder : public ImageDecoder {
 public:
  WebpDecoder(ByteSource& source, const DecodeLimits& limits) : limits_(limits) {
    uint8_t head[30] = {};
    const size_t got = ReadSome(source, head, sizeof head);
    if (got < 12) Truncated("the file ends within its RIFF header");
    const uint64_t file_bytes = uint64_t{Le32(head + 4)} + 8;
    // What was read past the RIFF's end, when it is that short, is no part
    // of it.
    const size_t head_bytes = static_cast<size_t>(std::min<uint64_t>(got, file_bytes));
    CheckHeaderSize(head, head_bytes);
    if (source.Size() < file_bytes) Truncated("the file ends before the size its RIFF header gives");

    if (file_bytes > limits.max_working_bytes) {
      throw DecodeError(DecodeFailure::kRefusedByLimit, "WebP refused: the file's " + std::to_string(file_bytes) +
                                                            " bytes are read whole, more than the " +
                                                            ByteAmount(limits.max_working_bytes) + " allowed");
    }
    data_.resize(file_bytes);
    std::copy_n(head, head_bytes, data_.begin());
    const size_t rest = data_.size() - head_bytes;
    if (ReadSome(source, data_.data() + head_bytes, rest) != rest)
      Truncated("the file ends before the size its RIFF header gives");

    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features);
    if (status != VP8_STATUS_OK) Fail(status, "the header");
    animated_ = features.has_animation;
    uint64_t working = data_.size();
    if (!animated_) {
      CheckPictureSize(kFormat, features.width, features.height, limits);
      info_ = {static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height), ImageFormat::kWebp,
               features.has_alpha != 0};
      working += FrameWorkingBytes(info_.width, info_.height, features.format == 2, info_.has_alpha);
      // Rows with alpha are decoded into a picture of their own.
      if (info_.has_alpha) working += 4 * uint64_t{info_.width} * info_.height;
    } else {
      working += AnimationWorkingBytes();
    }
    CheckWorkingMemory(working);
    working_bytes_ = working;
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    const size_t row_bytes = size_t{info_.width} * 4;
    if (animated_) {
      const uint8_t* canvas = FirstFrameOnCanvas();
      for (uint32_t y = 0; y < info_.height; ++y) sink.Row(y, canvas + y * row_bytes);
      return;
    }
    if (!info_.has_alpha) CheckWorkingMemory(working_bytes_ + uint64_t{row_bytes} * info_.height);
    std::vector<uint8_t> picture(row_bytes * info_.height);
    DecodeStill(MODE_RGBA, picture.data(), static_cast<int>(row_bytes), picture.size(), false);
    for (uint32_t y = 0; y < info_.height; ++y) sink.Row(y, picture.data() + y * row_bytes);
  }

  // An opaque still picture is decoded straight into the bitmap, bottom row
  // first as the bitmap stores it.
  bool DecodeInto(Bitmap& bitmap, FinalRowSink*) override {
    if (animated_ || info_.has_alpha) return false;
    if (static_cast<uint32_t>(bitmap.width()) != info_.width ||
        static_cast<uint32_t>(bitmap.height()) != info_.height) {
      throw std::invalid_argument("the bitmap does not have the picture's size");
    }
    DecodeStill(MODE_BGR, bitmap.pixel_array().data(), static_cast<int>(bitmap.stride()), bitmap.pixel_array().size(),
                true);
    return true;
  }

 private:
  static size_t ReadSome(ByteSource& source, uint8_t* buffer, size_t size) {
    const size_t got = source.Read(buffer, size);
    if (!source.error().empty()) throw DecodeError(DecodeFailure::kReadError, "WebP unreadable: " + source.error());
    return got;
  }

  [[noreturn]] static void Truncated(const std::string& why) {
    throw DecodeError(DecodeFailure::kTruncated, "WebP truncated: " + why);
  }

  // The picture's size as the first chunk gives it, held to the limits
  // before the rest of the file is read.
  void CheckHeaderSize(const uint8_t* head, size_t got) const {
    if (got < 30) return;  // libwebp says what is wrong with so short a file
    const uint8_t* chunk = head + 12;
    const uint8_t* payload = chunk + 8;
    uint64_t width = 0, height = 0;
    if (std::equal(chunk, chunk + 4, "VP8X")) {
      width = uint64_t{Le24(payload + 4)} + 1;
      height = uint64_t{Le24(payload + 7)} + 1;
    } else if (std::equal(chunk, chunk + 4, "VP8L")) {
      if (payload[0] != 0x2F) return;
      const uint32_t bits = Le32(payload + 1);
      width = (bits & 0x3FFF) + 1;
      height = (bits >> 14 & 0x3FFF) + 1;
    } else if (std::equal(chunk, chunk + 4, "VP8 ")) {
      if (payload[3] != 0x9D || payload[4] != 0x01 || payload[5] != 0x2A) return;
      width = (payload[6] | payload[7] << 8) & 0x3FFF;
      height = (payload[8] | payload[9] << 8) & 0x3FFF;
    } else {
      return;
    }
    CheckPictureSize(kFormat, width, height, limits_);
  }

  void CheckWorkingMemory(uint64_t bytes) const {
    if (bytes <= limits_.max_working_bytes) return;
    throw DecodeError(DecodeFailure::kRefusedByLimit,
                      "WebP refused: a picture of " + std::to_string(info_.width) + " x " +
                          std::to_string(info_.height) + " pixels needs " + std::to_string(bytes >> 20) +
                          " MiB to be decoded, more than the " + ByteAmount(limits_.max_working_bytes) + " allowed");
  }

  // The canvas and the first frame, from the file's chunks: libwebp's
  // animation decoder holds two canvases of 32-bit pixels (the one it draws
  // and the one the next frame starts from) and decodes a frame as a still
  // picture is decoded.
  uint64_t AnimationWorkingBytes() {
    const WebPData whole{data_.data(), data_.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemuxPartial(&whole, &state));
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR) Corrupt("the animation's chunks are malformed");
    // The whole file is there: a chunk that is not runs past the RIFF's end.
    if (state != WEBP_DEMUX_DONE) Truncated("a chunk of the animation runs past the RIFF's end");
    const uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    CheckPictureSize(kFormat, width, height, limits_);
    info_ = {width, height, ImageFormat::kWebp, true};
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) Corrupt("the animation has no frame");
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features);
    const uint64_t frame_width = static_cast<uint32_t>(frame.width), frame_height = static_cast<uint32_t>(frame.height);
    WebPDemuxReleaseIterator(&frame);
    if (status != VP8_STATUS_OK) Fail(status, "the first frame");
    CheckPictureSize(kFormat, frame_width, frame_height, limits_);
    return 8 * uint64_t{width} * height + FrameWorkingBytes(frame_width, frame_height, features.format == 2, true);
  }

  void DecodeStill(WEBP_CSP_MODE mode, uint8_t* pixels, int stride, size_t size, bool bottom_up) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw std::logic_error("libwebp's decoder does not match its header");
    config.output.colorspace = mode;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = stride;
    config.output.u.RGBA.size = size;
    // libwebp writes the rows from the last up when told to flip them.
    config.options.flip = bottom_up;
    const VP8StatusCode status = WebPDecode(data_.data(), data_.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) Fail(status, "the picture");
  }

  const uint8_t* FirstFrameOnCanvas() {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw std::logic_error("libwebp's demuxer does not match its header");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData whole{data_.data(), data_.size()};
    animation_.reset(WebPAnimDecoderNew(&whole, &options));
    if (!animation_) throw std::bad_alloc();  // the chunks were read already: only memory can fail it
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(animation_.get(), &canvas, &timestamp)) FailFirstFrame();
    return canvas;
  }

  // The animation decoder gives no reason; the frame decoded alone does.
  [[noreturn]] void FailFirstFrame() {
    const WebPData whole{data_.data(), data_.size()};
    const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&whole));
    WebPIterator frame;
    VP8StatusCode status = VP8_STATUS_BITSTREAM_ERROR;
    if (demux && WebPDemuxGetFrame(demux.get(), 1, &frame)) {
      WebPDecoderConfig config;
      if (WebPInitDecoderConfig(&config)) {
        status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
        WebPFreeDecBuffer(&config.output);
      }
      WebPDemuxReleaseIterator(&frame);
    }
    Fail(status == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : status, "the first frame");
  }

  const DecodeLimits limits_;
  std::vector<uint8_t> data_;
  bool animated_ = false;
  uint64_t working_bytes_ = 0;
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> animation_;
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenWebpDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<WebpDecoder>(source, limits);
}

}  // namespace pic2bmp

// The entry of the WebP module, libpic2bmp_webp.so, which the program looks
// up by the name the format table gives.
extern "C" const pic2bmp::DecoderModule* pic2bmp_webp_module() {
  static constexpr pic2bmp::DecoderModule module{PIC2BMP_VERSION, pic2bmp::OpenWebpDecoder};
  return &module;
}
