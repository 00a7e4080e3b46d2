#include "platform/formats/jpeg_decoder.h"

#include <turbojpeg.h>

#include <string>
#include <vector>

#include "platform/formats/picture_size.h"

namespace pic2bmp {
namespace {

// TurboJPEG decodes from memory, so the whole file is read first. Even the
// largest picture the limits allow compresses to well under this.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

struct HandleDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};

class JpegDecoder : public ImageDecoder {
 public:
  JpegDecoder(ByteSource& source, const DecodeLimits& limits) : handle_(tjInitDecompress()) {
    if (!handle_) throw DecodeError(std::string("JPEG refused: cannot start the decoder: ") + tjGetErrorStr2(nullptr));
    if (!ReadRest(source, file_, kMaxFileBytes)) {
      if (!source.error().empty()) throw DecodeError("JPEG unreadable: " + source.error());
      if (source.Size() - source.Position() > kMaxFileBytes) {
        throw DecodeError("JPEG refused: the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
      }
      throw DecodeError("JPEG unreadable: the file changed while it was read");
    }
    int width = 0, height = 0, subsampling = 0;
    if (tjDecompressHeader3(handle_.get(), file_.data(), file_.size(), &width, &height, &subsampling, &colour_space_) !=
        0) {
      Fail();
    }
    CheckPictureSize("JPEG", static_cast<uint32_t>(width), static_cast<uint32_t>(height), limits);
    info_ = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), ImageFormat::kJpeg, false};
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    const bool ink = colour_space_ == TJCS_CMYK || colour_space_ == TJCS_YCCK;
    const bool grey = colour_space_ == TJCS_GRAY;
    const int pixel_format = ink ? TJPF_CMYK : grey ? TJPF_GRAY : TJPF_RGB;
    const size_t channels = tjPixelSize[pixel_format];
    const size_t pitch = size_t{info_.width} * channels;
    std::vector<uint8_t> pixels(pitch * info_.height);
    // A warning means damaged data (most often a file cut short, whose
    // missing part libjpeg would paint grey): it stops the decode instead.
    // Limiting the scans of a progressive file stops a small file from
    // costing minutes.
    if (tjDecompress2(handle_.get(), file_.data(), file_.size(), pixels.data(), static_cast<int>(info_.width),
                      static_cast<int>(pitch), static_cast<int>(info_.height), pixel_format,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
      Fail();
    }
    file_ = {};

    std::vector<uint8_t> row(size_t{info_.width} * 4);
    for (uint32_t y = 0; y < info_.height; ++y) {
      const uint8_t* in = pixels.data() + y * pitch;
      uint8_t* out = row.data();
      for (uint32_t x = 0; x < info_.width; ++x, in += channels, out += 4) {
        if (ink) {
          // Adobe's convention, which libjpeg-turbo follows and nearly every
          // CMYK JPEG uses: the stored values are inverted, 255 = no ink.
          out[0] = Scale(in[0], in[3]);
          out[1] = Scale(in[1], in[3]);
          out[2] = Scale(in[2], in[3]);
        } else if (grey) {
          out[0] = out[1] = out[2] = in[0];
        } else {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
        }
        out[3] = 255;
      }
      sink.Row(y, row.data());
    }
  }

 private:
  static uint8_t Scale(unsigned value, unsigned black) { return static_cast<uint8_t>((value * black + 127) / 255); }

  [[noreturn]] void Fail() const { throw DecodeError(std::string("JPEG corrupt: ") + tjGetErrorStr2(handle_.get())); }

  std::unique_ptr<void, HandleDestroy> handle_;
  std::vector<uint8_t> file_;
  int colour_space_ = TJCS_RGB;
  ImageInfo info_;
};

}  // namespace

bool LooksLikeJpeg(std::span<const uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

std::unique_ptr<ImageDecoder> OpenJpegDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<JpegDecoder>(source, limits);
}

}  // namespace pic2bmp
