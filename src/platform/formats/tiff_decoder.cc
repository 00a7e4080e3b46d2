#include "platform/formats/tiff_decoder.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/formats/picture_size.h"

namespace pic2bmp {
namespace {

// libtiff names the file in its messages; the error report names it already.
constexpr char kFileName[] = "picture";

// libtiff prints to stderr unless told otherwise. Each open file gets
// handlers of its own that keep the message for the error report; the
// process-wide ones, used only for messages that belong to no file, are
// silenced once.
void SilenceProcessWideHandlers() {
  static const bool silenced = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)silenced;
}

struct TiffClose {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

class TiffDecoder : public ImageDecoder {
 public:
  TiffDecoder(ByteSource& source, const DecodeLimits& limits) : source_(source) {
    SilenceProcessWideHandlers();
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &TiffDecoder::KeepError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &TiffDecoder::IgnoreWarning, this);
    // "m": the bytes come only through the read procedure, never mapped.
    tif_.reset(TIFFClientOpenExt(kFileName, "rm", this, &TiffDecoder::ReadProc, &TiffDecoder::WriteProc,
                                 &TiffDecoder::SeekProc, &TiffDecoder::CloseProc, &TiffDecoder::SizeProc,
                                 &TiffDecoder::MapProc, &TiffDecoder::UnmapProc, options.get()));
    if (!tif_) Fail("corrupt");

    uint32_t width = 0, height = 0;
    TIFFGetField(tif_.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif_.get(), TIFFTAG_IMAGELENGTH, &height);
    CheckPictureSize("TIFF", width, height, limits);

    char reason[1024] = "";
    if (!TIFFRGBAImageOK(tif_.get(), reason)) throw DecodeError(std::string("TIFF unsupported: ") + reason);
    if (!TIFFRGBAImageBegin(&image_, tif_.get(), 1, reason))
      throw DecodeError(std::string("TIFF unsupported: ") + reason);
    begun_ = true;
    // libtiff hands out colour premultiplied: as stored when the alpha is
    // associated, multiplied on the way when it is not; only interleaved grey
    // it leaves as stored. For 16-bit interleaved grey it drops the alpha,
    // so that case gets a routine of its own.
    const bool grey = image_.photometric == PHOTOMETRIC_MINISBLACK || image_.photometric == PHOTOMETRIC_MINISWHITE;
    const bool grey_interleaved = grey && image_.isContig && image_.samplesperpixel >= 2;
    if (grey_interleaved && image_.alpha && image_.bitspersample == 16) image_.put.contig = &PutGreyAlpha16;
    premultiplied_ =
        image_.alpha == EXTRASAMPLE_ASSOCALPHA || (image_.alpha == EXTRASAMPLE_UNASSALPHA && !grey_interleaved);
    info_ = {width, height, ImageFormat::kTiff, image_.alpha != 0};
  }

  ~TiffDecoder() override {
    if (begun_) TIFFRGBAImageEnd(&image_);
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    const uint32_t width = info_.width;
    std::vector<uint32_t> raster(size_t{width} * info_.height);
    image_.req_orientation = ORIENTATION_TOPLEFT;
    if (!TIFFRGBAImageGet(&image_, raster.data(), width, info_.height)) Fail("corrupt");

    // Rows leave here with straight alpha.
    std::vector<uint8_t> row(size_t{width} * 4);
    for (uint32_t y = 0; y < info_.height; ++y) {
      const uint32_t* in = raster.data() + size_t{y} * width;
      uint8_t* out = row.data();
      for (uint32_t x = 0; x < width; ++x, out += 4) {
        const uint32_t pixel = in[x];
        const unsigned alpha = TIFFGetA(pixel);
        out[0] = Straight(TIFFGetR(pixel), alpha);
        out[1] = Straight(TIFFGetG(pixel), alpha);
        out[2] = Straight(TIFFGetB(pixel), alpha);
        out[3] = static_cast<uint8_t>(alpha);
      }
      sink.Row(y, row.data());
    }
  }

 private:
  uint8_t Straight(unsigned value, unsigned alpha) const {
    if (!premultiplied_ || alpha == 255) return static_cast<uint8_t>(value);
    if (alpha == 0) return 0;
    const unsigned straight = (value * 255 + alpha / 2) / alpha;
    return static_cast<uint8_t>(straight > 255 ? 255 : straight);
  }

  // libtiff's "put" contract: `w` x `h` pixels from `samples` into `out`,
  // skipping `from_skew` pixels of input and `to_skew` of output after each row.
  static void PutGreyAlpha16(TIFFRGBAImage* image, uint32_t* out, uint32_t, uint32_t, uint32_t w, uint32_t h,
                             int32_t from_skew, int32_t to_skew, unsigned char* samples) {
    const size_t stride = image->samplesperpixel;
    for (; h > 0; --h) {
      for (uint32_t x = 0; x < w; ++x, samples += 2 * stride) {
        uint16_t grey_alpha[2];
        std::memcpy(grey_alpha, samples, sizeof grey_alpha);
        // The grey map turns MinIsWhite around; its alpha is opaque.
        *out++ = (image->BWmap[grey_alpha[0] >> 8][0] & 0x00FFFFFFu) | static_cast<uint32_t>(grey_alpha[1] >> 8) << 24;
      }
      out += to_skew;
      samples += static_cast<ptrdiff_t>(from_skew) * 2 * static_cast<ptrdiff_t>(stride);
    }
  }

  [[noreturn]] void Fail(const char* fallback) const {
    if (!source_.error().empty()) throw DecodeError("TIFF unreadable: " + source_.error());
    throw DecodeError("TIFF " + std::string(fallback) + (error_.empty() ? std::string() : ": " + error_));
  }

  // The first message names the cause; later ones are its consequences.
  static int KeepError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* self = static_cast<TiffDecoder*>(user);
    if (self->error_.empty()) {
      char message[512];
      std::vsnprintf(message, sizeof message, format, arguments);
      const bool named = module && *module && std::strcmp(module, kFileName) != 0;
      self->error_ = named ? std::string(module) + ": " + message : message;
    }
    return 1;
  }
  static int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

  static ByteSource& Source(thandle_t handle) { return static_cast<TiffDecoder*>(handle)->source_; }
  static tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    return size < 0 ? -1 : static_cast<tmsize_t>(Source(handle).Read(buffer, static_cast<size_t>(size)));
  }
  static tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
  static toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    ByteSource& source = Source(handle);
    uint64_t target = offset;
    if (whence == SEEK_CUR) target += source.Position();
    if (whence == SEEK_END) target += source.Size();
    return source.Seek(target) ? target : static_cast<toff_t>(-1);
  }
  static int CloseProc(thandle_t) { return 0; }
  static toff_t SizeProc(thandle_t handle) { return Source(handle).Size(); }
  static int MapProc(thandle_t, void**, toff_t*) { return 0; }
  static void UnmapProc(thandle_t, void*, toff_t) {}

  ByteSource& source_;
  std::string error_;
  std::unique_ptr<TIFF, TiffClose> tif_;
  TIFFRGBAImage image_{};
  bool begun_ = false;
  bool premultiplied_ = false;
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenTiffDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<TiffDecoder>(source, limits);
}

}  // namespace pic2bmp
