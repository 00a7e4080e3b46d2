#include "codecs/format_registry.h"

#include <jxl/decode.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/process.h"

namespace pic2bmp {
namespace {

// What libjxl holds, beyond the file and the picture's own pixels, for each
// pixel of the frame it decodes, at most. Measured by the peak memory of
// 2048 x 2048 pictures: a lossy colour picture takes 4 bytes a pixel, a
// lossless one 7, or 15 with its alpha, and a lossy one with alpha 36: an
// extra channel beside colour in XYB (lossy) costs the most. The bound keeps
// room above each. libjxl 0.7 takes its memory from malloc and new, not from
// a JxlMemoryManager (which it uses for the decoder's own state alone), so
// what it will hold is bounded from the basic info before any pixel is
// decoded.
constexpr uint64_t kLibraryBytesPerPixel = 16;
constexpr uint64_t kLibraryBytesPerExtraChannelPixel = 40;
constexpr uint64_t kLibraryBytesPerExtraChannelPixelBesideOriginalColour = 16;
constexpr uint64_t kLibraryFixedBytes = uint64_t{8} << 20;

// The first frame shown may be made of many layers, each as large as the
// picture, which libjxl draws one over the other (the frames of no duration
// before it, and all of a still picture's): a file of a few kilobytes can
// hold thousands. They may cover this many times the picture's pixels, or
// the floor when that is more, so that the time a picture takes stays in
// proportion to its size.
constexpr uint64_t kMostLayerCoverage = 4;
constexpr uint64_t kLayerPixelsFloor = uint64_t{1} << 24;

struct DecoderDestroy {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

[[noreturn]] void Truncated(const char* what) {
  throw DecodeError(DecodeFailure::kTruncated, std::string("JPEG XL truncated: the file ends ") + what);
}

[[noreturn]] void Corrupt(const char* what) {
  throw DecodeError(DecodeFailure::kCorrupt, std::string("JPEG XL corrupt: ") + what);
}

// A JPEG XL picture, codestream or container, read whole from the file and
// decoded by libjxl on the calling thread, into RGBA of 8 bits a sample:
// libjxl turns the samples of any depth, integer or float, into 8 bits
// (rounded: v * 255 / max), in the colour space the picture's own encoding
// names, as djxl writes them into an 8-bit PNG; straight alpha (libjxl
// divides premultiplied colour by the alpha); the Orientation applied as a
// viewer shows it; of an animation, the first frame as it is shown; the
// preview left out.
//
// No parallel runner: libjxl's groups would decode on threads to the same
// pixels, but each thread holds caches of its own beyond what is counted
// above, and a single thread keeps the working memory to the bound the
// limits were checked against.
class JpegXlDecoder : public ImageDecoder {
 public:
  JpegXlDecoder(ByteSource& source, const DecodeLimits& limits) {
    const uint64_t size = source.Size();
    // The file is held whole while libjxl reads it.
    if (size > limits.max_working_bytes) {
      throw DecodeError(DecodeFailure::kRefusedByLimit, "JPEG XL refused: the file's " + ByteAmount(size) +
                                                            " are more than the " +
                                                            ByteAmount(limits.max_working_bytes) + " allowed");
    }
    file_.resize(static_cast<size_t>(size));
    const size_t got = source.Read(file_.data(), file_.size());
    if (!source.error().empty()) throw DecodeError(DecodeFailure::kReadError, "JPEG XL unreadable: " + source.error());
    file_.resize(got);

    decoder_.reset(JxlDecoderCreate(nullptr));
    if (!decoder_) throw std::bad_alloc();
    JxlDecoder* decoder = decoder_.get();
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder, file_.data(), file_.size()) != JXL_DEC_SUCCESS) {
      Corrupt("the decoder cannot be set up");
    }
    switch (Process()) {
      case JXL_DEC_BASIC_INFO:
        break;
      case JXL_DEC_NEED_MORE_INPUT:
        Truncated("in its header");
      default:
        if (input_closed_) Truncated("in its header");
        Corrupt("its header is not valid");
    }
    JxlBasicInfo basic{};
    if (JxlDecoderGetBasicInfo(decoder, &basic) != JXL_DEC_SUCCESS) Corrupt("its header is not valid");
    // Orientations 5 to 8 turn the picture on its side.
    const bool turned = basic.orientation >= JXL_ORIENT_TRANSPOSE;
    const uint32_t width = turned ? basic.ysize : basic.xsize;
    const uint32_t height = turned ? basic.xsize : basic.ysize;
    CheckPictureSize("JPEG XL", width, height, limits);
    info_ = {width, height, ImageFormat::kJpegXl, basic.alpha_bits != 0};

    const uint64_t pixels = uint64_t{width} * height;
    const uint64_t per_extra_channel = basic.uses_original_profile
                                           ? kLibraryBytesPerExtraChannelPixelBesideOriginalColour
                                           : kLibraryBytesPerExtraChannelPixel;
    const uint64_t working = file_.size() + pixels * 4 + kLibraryFixedBytes +
                             pixels * (kLibraryBytesPerPixel + basic.num_extra_channels * per_extra_channel);
    if (working > limits.max_working_bytes) {
      throw DecodeError(DecodeFailure::kRefusedByLimit,
                        "JPEG XL refused: decoding " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels needs " + ByteAmount(working) + ", more than the " +
                            ByteAmount(limits.max_working_bytes) + " allowed");
    }
    CheckLayers(basic, pixels);
  }

  const ImageInfo& info() const override { return info_; }

  // libjxl finishes the frame into one buffer of the whole picture, its
  // groups in any order; the rows are delivered from it once it is done.
  void Decode(RowSink& sink) override {
    JxlDecoder* decoder = decoder_.get();
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<uint8_t> pixels;
    for (;;) {
      switch (Process()) {
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
          size_t bytes = 0;
          if (JxlDecoderImageOutBufferSize(decoder, &format, &bytes) != JXL_DEC_SUCCESS ||
              bytes != size_t{info_.width} * info_.height * 4) {
            Corrupt("its frame does not match its header");
          }
          pixels.resize(bytes);
          if (JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), bytes) != JXL_DEC_SUCCESS) {
            Corrupt("its frame does not match its header");
          }
          break;
        }
        case JXL_DEC_FULL_IMAGE: {
          // The first frame is the picture; an animation's others are left
          // unread.
          if (pixels.empty()) Corrupt("its frame does not match its header");
          const size_t stride = size_t{info_.width} * 4;
          for (uint32_t y = 0; y < info_.height; ++y) sink.Row(y, pixels.data() + y * stride);
          return;
        }
        case JXL_DEC_NEED_MORE_INPUT:
          Truncated("before its picture does");
        case JXL_DEC_SUCCESS:
          Corrupt("it holds no frame");
        default:
          if (input_closed_) Truncated("before its picture does");
          Corrupt("its picture data is not valid");
      }
    }
  }

 private:
  // Counts the layers of the first frame shown, through a second decoder
  // that reads their headers and passes over their data, and refuses a
  // picture whose layers cover too many pixels. The layers end with the
  // first of nonzero duration in an animation, else with the last frame.
  void CheckLayers(const JxlBasicInfo& basic, uint64_t pixels) const {
    const std::unique_ptr<JxlDecoder, DecoderDestroy> counter(JxlDecoderCreate(nullptr));
    if (!counter) throw std::bad_alloc();
    JxlDecoder* decoder = counter.get();
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
        JxlDecoderSetCoalescing(decoder, JXL_FALSE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder, file_.data(), file_.size()) != JXL_DEC_SUCCESS) {
      Corrupt("the decoder cannot be set up");
    }
    JxlDecoderCloseInput(decoder);
    const uint64_t most = std::max(pixels * kMostLayerCoverage, kLayerPixelsFloor);
    uint64_t layers = 0, covered = 0;
    for (;;) {
      JxlDecoderStatus status;
      {
        const StandardErrorSilenced silenced;
        status = JxlDecoderProcessInput(decoder);
      }
      // Whatever stops the count short is for the decoding to find and
      // name; so far the layers are within bounds.
      if (status != JXL_DEC_FRAME) return;
      JxlFrameHeader frame{};
      if (JxlDecoderGetFrameHeader(decoder, &frame) != JXL_DEC_SUCCESS) return;
      ++layers;
      covered += uint64_t{frame.layer_info.xsize} * frame.layer_info.ysize;
      if (covered > most) {
        throw DecodeError(DecodeFailure::kRefusedByLimit, "JPEG XL refused: its first frame is drawn from " +
                                                              std::to_string(layers) + " layers or more, which cover more than " +
                                                              std::to_string(most) + " pixels");
      }
      if ((basic.have_animation && frame.duration != 0) || frame.is_last) return;
    }
  }

  // The next event, with libjxl's own lines kept off standard error. libjxl
  // is told that the file is all the input there is only when it asks for
  // more, so that a file that ends early shows as such: once told, it
  // fails where the bytes run out as it fails on corrupt data, and a
  // failure after that point is the file's end. A container whose last box
  // runs to the end of the file is read only once libjxl knows the end.
  JxlDecoderStatus Process() {
    const StandardErrorSilenced silenced;
    JxlDecoderStatus status = JxlDecoderProcessInput(decoder_.get());
    if (status == JXL_DEC_NEED_MORE_INPUT && !input_closed_) {
      JxlDecoderCloseInput(decoder_.get());
      input_closed_ = true;
      status = JxlDecoderProcessInput(decoder_.get());
    }
    return status;
  }

  std::vector<uint8_t> file_;
  std::unique_ptr<JxlDecoder, DecoderDestroy> decoder_;
  bool input_closed_ = false;
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenJpegXlDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<JpegXlDecoder>(source, limits);
}

}  // namespace pic2bmp

// The entry of the JPEG XL module, libpic2bmp_jpegxl.so, which the program
// looks up when the first JPEG XL picture comes.
extern "C" const pic2bmp::DecoderModule* pic2bmp_jpegxl_module() {
  static constexpr pic2bmp::DecoderModule module{PIC2BMP_VERSION, pic2bmp::OpenJpegXlDecoder};
  return &module;
}
