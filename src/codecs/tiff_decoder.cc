#include "codecs/format_registry.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/tiff_samples.h"
#include "platform/bitmap.h"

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

struct ImageEnd {
  void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

class TiffDecoder : public ImageDecoder {
 public:
  TiffDecoder(ByteSource& source, const DecodeLimits& limits) : source_(source), limits_(limits) {
    SilenceProcessWideHandlers();
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &TiffDecoder::KeepError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &TiffDecoder::IgnoreWarning, this);
    // Caps any single allocation libtiff makes for a strip, a tile or a
    // directory, which a small file can claim to need gigabytes.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limits.max_working_bytes));
    // "m" turns off mmap: the bytes come only through ReadProc.
    tif_.reset(TIFFClientOpenExt(kFileName, "rm", this, &TiffDecoder::ReadProc, &TiffDecoder::WriteProc,
                                 &TiffDecoder::SeekProc, &TiffDecoder::CloseProc, &TiffDecoder::SizeProc,
                                 &TiffDecoder::MapProc, &TiffDecoder::UnmapProc, options.get()));
    if (!tif_) Fail("corrupt");
    TIFF* tif = tif_.get();

    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width_);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height_);
    CheckPictureSize("TIFF", width_, height_, limits);

    SetUpConversion();
    // libtiff's RGBA reader hands out premultiplied colour: as stored when
    // the alpha is associated, multiplied on the way when it is not, except
    // for interleaved grey, which it leaves as stored. Unassociated alpha in
    // RGB or in separate planes gets put routines of our own that keep it
    // straight, and so does 16-bit interleaved grey, whose alpha libtiff
    // drops.
    const bool grey = image_.photometric == PHOTOMETRIC_MINISBLACK || image_.photometric == PHOTOMETRIC_MINISWHITE;
    const bool grey_interleaved = grey && image_.isContig && image_.samplesperpixel >= 2;
    const bool deep = begun_ && (image_.bitspersample == 8 || image_.bitspersample == 16);
    if (begun_ && grey_interleaved && image_.alpha && image_.bitspersample == 16) image_.put.contig = &PutGreyAlpha16;
    if (image_.alpha == EXTRASAMPLE_UNASSALPHA && deep && !grey_interleaved) {
      if (!image_.isContig && (grey || image_.photometric == PHOTOMETRIC_RGB)) {
        image_.put.separate =
            image_.bitspersample == 8 ? &PutStraightSeparate<uint8_t> : &PutStraightSeparate<uint16_t>;
      } else if (image_.isContig && image_.photometric == PHOTOMETRIC_RGB) {
        image_.put.contig = image_.bitspersample == 8 ? &PutStraightContig<uint8_t> : &PutStraightContig<uint16_t>;
      }
    }
    premultiplied_ = image_.alpha == EXTRASAMPLE_ASSOCALPHA;

    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // A value no viewer knows is shown as the default.
    orientation_ = orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT ? orientation
                                                                                             : ORIENTATION_TOPLEFT;
    const bool turned = Transposed();
    info_ = {turned ? height_ : width_, turned ? width_ : height_, ImageFormat::kTiff, image_.alpha != 0};
    PlanWorkingMemory();
  }

  const ImageInfo& info() const override { return info_; }

  // Strip by strip, or band of tiles by band, converted a few rows at a
  // time and delivered: what is held is one strip or band of tiles as
  // stored and a few converted rows, within the working-memory limit. A
  // picture stored on its side is read once for each band of its upright
  // rows that the working memory holds, each pass taking the stored columns
  // that make up the band's rows.
  void Decode(RowSink& sink) override {
    std::vector<uint8_t> chunk(chunk_bytes_ * planes_);
    std::vector<uint32_t> converted(size_t{width_} * rows_at_once_);
    std::vector<uint8_t> row(size_t{info_.width} * 4);
    const int flip = Flip();
    if (!Transposed()) {
      // Rows are delivered top-down, whichever corner the file's
      // orientation stores first.
      ReadAll(flip & kFlipVertically, chunk, converted, [&](uint32_t top, uint32_t count) {
        for (uint32_t n = 0; n < count; ++n) {
          const uint32_t i = flip & kFlipVertically ? count - 1 - n : n;
          const uint32_t y = flip & kFlipVertically ? height_ - 1 - (top + i) : top + i;
          Straighten(converted.data() + size_t{i} * width_, row.data(), flip & kFlipHorizontally);
          sink.Row(y, row.data());
        }
      });
      return;
    }
    const uint32_t upright_width = info_.width, upright_height = info_.height;
    std::vector<uint32_t> band(size_t{upright_width} * turned_rows_);
    for (uint32_t first = 0; first < upright_height; first += turned_rows_) {
      const uint32_t rows = std::min(turned_rows_, upright_height - first);
      ReadAll(false, chunk, converted, [&](uint32_t top, uint32_t count) {
        Turn(converted, top, count, first, rows, [&](uint32_t y, uint32_t x, uint32_t pixel) {
          band[size_t{y - first} * upright_width + x] = pixel;
        });
      });
      for (uint32_t y = 0; y < rows; ++y) {
        Straighten(band.data() + size_t{y} * upright_width, row.data(), false);
        sink.Row(first + y, row.data());
      }
    }
  }

  // A picture stored on its side, its colours put straight into the bitmap
  // at their upright places in one pass: nothing is held of it beyond a
  // strip or a band of tiles and a few converted rows. Every row is final
  // only once the last strip is in.
  bool DecodeInto(Bitmap& bitmap, FinalRowSink* final_rows) override {
    if (!Transposed()) return false;
    if (static_cast<uint32_t>(bitmap.width()) != info_.width ||
        static_cast<uint32_t>(bitmap.height()) != info_.height) {
      throw std::invalid_argument("the bitmap does not have the picture's size");
    }
    std::vector<uint8_t> chunk(chunk_bytes_ * planes_);
    std::vector<uint32_t> converted(size_t{width_} * rows_at_once_);
    ReadAll(false, chunk, converted, [&](uint32_t top, uint32_t count) {
      Turn(converted, top, count, 0, info_.height, [&](uint32_t y, uint32_t x, uint32_t pixel) {
        uint8_t* bgr = bitmap.row(static_cast<int32_t>(y)) + size_t{x} * 3;
        const unsigned alpha = TIFFGetA(pixel);
        bgr[0] = Straight(TIFFGetB(pixel), alpha);
        bgr[1] = Straight(TIFFGetG(pixel), alpha);
        bgr[2] = Straight(TIFFGetR(pixel), alpha);
      });
    });
    if (final_rows) final_rows->RowsFinal(0, static_cast<int32_t>(info_.height));
    return true;
  }

 private:
  static constexpr int kFlipVertically = 1, kFlipHorizontally = 2;

  // Reads the kind of samples and sets the RGBA reader up for it, or put
  // routines of our own for samples it does not take.
  void SetUpConversion() {
    TIFF* tif = tif_.get();
    TiffSampleKind kind;
    uint16_t bits = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &kind.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &kind.samples_per_pixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &kind.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    kind.bits = bits;
    kind.separate_planes = planar == PLANARCONFIG_SEPARATE;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &kind.photometric)) {
      kind.photometric = kind.samples_per_pixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    const auto unsupported = [&] {
      throw DecodeError(DecodeFailure::kUnsupported, "TIFF unsupported: " + TiffSampleKindName(kind));
    };
    // libjpeg decodes 8-bit samples only.
    const bool jpeg = kind.compression == COMPRESSION_JPEG || kind.compression == COMPRESSION_OJPEG;
    if (jpeg && kind.bits != 8) unsupported();
    if (TakenByOwnPut(kind)) {
      uint16_t extra_count = 0;
      uint16_t* extra = nullptr;
      TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
      uint16_t alpha = extra_count > 0 ? extra[0] : EXTRASAMPLE_UNSPECIFIED;
      // As libtiff's reader takes a fourth RGB sample that is not declared.
      if (extra_count == 0 && kind.samples_per_pixel == 4 && kind.photometric == PHOTOMETRIC_RGB) {
        alpha = EXTRASAMPLE_ASSOCALPHA;
      }
      if (alpha != EXTRASAMPLE_ASSOCALPHA && alpha != EXTRASAMPLE_UNASSALPHA) alpha = 0;
      SetUpOwnPut(image_, tif, kind, alpha);
      return;
    }
    if (!TakenByLibtiffReader(kind)) unsupported();
    char reason[1024] = "";
    if (!TIFFRGBAImageOK(tif, reason) || !TIFFRGBAImageBegin(&image_, tif, 1, reason)) {
      // When it finds no put routine it names no cause.
      if (std::strcmp(reason, "Sorry, can not handle image") == 0) unsupported();
      throw DecodeError(DecodeFailure::kUnsupported, std::string("TIFF unsupported: ") + reason);
    }
    begun_.reset(&image_);
  }

  // Works out how the picture is read and what that holds at once, and
  // refuses it, from its header, when that is more than the working memory
  // allowed: before anything a row or a strip wide is allocated.
  void PlanWorkingMemory() {
    TIFF* tif = tif_.get();
    tiled_ = TIFFIsTiled(tif);
    tile_width_ = width_;
    band_rows_ = height_;
    if (tiled_) {
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_width_);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &band_rows_);
    } else {
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band_rows_);
    }
    band_rows_ = std::clamp<uint32_t>(band_rows_, 1, height_);
    if (tile_width_ == 0) Fail("corrupt");
    chunk_bytes_ = static_cast<uint64_t>(tiled_ ? TIFFTileSize64(tif) : TIFFStripSize64(tif));
    if (chunk_bytes_ == 0) Fail("corrupt");
    planes_ = image_.isContig ? 1 : Planes();
    // Chroma-subsampled YCbCr comes in blocks of rows; it is converted a
    // strip at a time, anything else a few rows at a time.
    const bool blocks = image_.photometric == PHOTOMETRIC_YCBCR;
    const uint64_t pixel_row = uint64_t{width_} * 4;
    rows_at_once_ = tiled_ || blocks ? band_rows_
                                     : static_cast<uint32_t>(std::clamp<uint64_t>((1 << 20) / pixel_row, 1, band_rows_));
    const uint64_t upright_row = uint64_t{info_.width} * 4;
    uint64_t needed = chunk_bytes_ * planes_ + pixel_row * rows_at_once_ + upright_row;
    if (Transposed()) {
      // As many upright rows at once as the rest of the working memory holds.
      const uint64_t room = needed < limits_.max_working_bytes ? limits_.max_working_bytes - needed : 0;
      turned_rows_ = static_cast<uint32_t>(std::min<uint64_t>(room / upright_row, info_.height));
      needed += upright_row * std::max<uint32_t>(turned_rows_, 1);
    }
    if (needed > limits_.max_working_bytes) {
      throw DecodeError(DecodeFailure::kRefusedByLimit,
                        "TIFF refused: its " + std::string(tiled_ ? "tiles" : "strips") + " need " +
                            std::to_string(needed >> 20) + " MiB to be read, more than the " +
                            std::to_string(limits_.max_working_bytes >> 20) + " MiB allowed");
    }
  }

  // Orientations 5 to 8 store the picture's columns as rows.
  bool Transposed() const { return orientation_ >= ORIENTATION_LEFTTOP; }

  // How the stored picture lies against the upright one: kFlipHorizontally
  // when its rows start at the right (for a picture stored on its side: its
  // first row is the upright picture's right-hand column), kFlipVertically
  // when they start at the bottom (on its side: its first column is the
  // upright picture's bottom row).
  int Flip() const {
    switch (orientation_) {
      case ORIENTATION_TOPRIGHT:
      case ORIENTATION_RIGHTTOP:
        return kFlipHorizontally;
      case ORIENTATION_BOTRIGHT:
      case ORIENTATION_RIGHTBOT:
        return kFlipHorizontally | kFlipVertically;
      case ORIENTATION_BOTLEFT:
      case ORIENTATION_LEFTBOT:
        return kFlipVertically;
      default:
        return 0;
    }
  }

  // The planes of a picture stored one plane per sample that make up its
  // colour: grey or palette in one, colour in three, alpha after them.
  unsigned Planes() const {
    const bool one = image_.photometric == PHOTOMETRIC_MINISWHITE || image_.photometric == PHOTOMETRIC_MINISBLACK ||
                     image_.photometric == PHOTOMETRIC_PALETTE;
    return (one ? 1 : 3) + (image_.alpha ? 1 : 0);
  }

  // Hands the pixels of stored rows top to top + count - 1, converted,
  // that lie in upright rows first to first + rows - 1 of a picture stored
  // on its side to place(y, x, pixel), an upright row at a time. Upright
  // row y is stored column y, or width - 1 - y when the stored columns start
  // at the bottom; upright column x is stored row x, or height - 1 - x when
  // the stored rows start at the right.
  template <typename Place>
  void Turn(const std::vector<uint32_t>& converted, uint32_t top, uint32_t count, uint32_t first, uint32_t rows,
            Place&& place) const {
    const int flip = Flip();
    for (uint32_t y = first; y < first + rows; ++y) {
      const uint32_t* column = converted.data() + (flip & kFlipVertically ? width_ - 1 - y : y);
      for (uint32_t i = 0; i < count; ++i) {
        place(y, flip & kFlipHorizontally ? height_ - 1 - (top + i) : top + i, column[size_t{i} * width_]);
      }
    }
  }

  // Reads every strip or band of tiles and hands the converted rows, a few
  // at a time, to `rows(top, count)`: stored rows top to top + count - 1,
  // in `converted`. From the bottom strip up when `bottom_up`.
  template <typename Rows>
  void ReadAll(bool bottom_up, std::vector<uint8_t>& chunk, std::vector<uint32_t>& converted, Rows&& rows) {
    const uint32_t bands = (height_ + band_rows_ - 1) / band_rows_;
    const tmsize_t scanline = TIFFScanlineSize(tif_.get());
    for (uint32_t n = 0; n < bands; ++n) {
      const uint32_t band = bottom_up ? bands - 1 - n : n;
      const uint32_t top = band * band_rows_, count = std::min(band_rows_, height_ - top);
      if (tiled_) {
        ReadTileBand(top, count, chunk, converted);
        rows(top, count);
        continue;
      }
      ReadStrip(top, chunk);
      // Within a strip, counted from its top: in file order, or from its
      // bottom when the picture is read bottom-up.
      for (uint32_t k = 0; k < count; k += rows_at_once_) {
        const uint32_t start = bottom_up ? (count > k + rows_at_once_ ? count - k - rows_at_once_ : 0) : k;
        const uint32_t part = bottom_up ? count - k - start : std::min(rows_at_once_, count - k);
        Put(converted.data(), top + start, part, width_, 0, 0, chunk, static_cast<size_t>(scanline) * start);
        rows(top + start, part);
      }
    }
  }

  void ReadStrip(uint32_t top, std::vector<uint8_t>& chunk) {
    TIFF* tif = tif_.get();
    const size_t plane_bytes = chunk.size() / planes_;
    for (unsigned plane = 0; plane < planes_; ++plane) {
      const uint32_t strip = TIFFComputeStrip(tif, top, static_cast<uint16_t>(plane));
      if (TIFFReadEncodedStrip(tif, strip, chunk.data() + plane * plane_bytes, static_cast<tmsize_t>(plane_bytes)) <
          0) {
        Fail("corrupt");
      }
    }
  }

  void ReadTileBand(uint32_t top, uint32_t rows, std::vector<uint8_t>& chunk, std::vector<uint32_t>& converted) {
    TIFF* tif = tif_.get();
    const uint32_t width = width_, tile_width = tile_width_;
    const size_t plane_bytes = chunk.size() / planes_;
    for (uint32_t left = 0; left < width; left += tile_width) {
      for (unsigned plane = 0; plane < planes_; ++plane) {
        if (TIFFReadTile(tif, chunk.data() + plane * plane_bytes, left, top, 0, static_cast<uint16_t>(plane)) < 0) {
          Fail("corrupt");
        }
      }
      const uint32_t across = std::min(tile_width, width - left);
      Put(converted.data() + left, top, rows, across, static_cast<int32_t>(tile_width - across),
          static_cast<int32_t>(width - across), chunk, 0);
    }
  }

  // Converts `rows` rows of `across` pixels, from `offset` bytes into each
  // plane of `chunk`, with libtiff's put routines: `from_skew` pixels of
  // input and `to_skew` of output are passed over after each row.
  void Put(uint32_t* out, uint32_t y, uint32_t rows, uint32_t across, int32_t from_skew, int32_t to_skew,
           std::vector<uint8_t>& chunk, size_t offset) {
    const unsigned planes = planes_;
    if (image_.isContig) {
      image_.put.contig(&image_, out, 0, y, across, rows, from_skew, to_skew, chunk.data() + offset);
      return;
    }
    const size_t plane_bytes = chunk.size() / planes;
    const bool one = planes == 1 || (planes == 2 && image_.alpha);
    uint8_t* red = chunk.data() + offset;
    uint8_t* green = one ? red : red + plane_bytes;
    uint8_t* blue = one ? red : red + 2 * plane_bytes;
    uint8_t* alpha = image_.alpha ? chunk.data() + (planes - 1) * plane_bytes + offset : nullptr;
    image_.put.separate(&image_, out, 0, y, across, rows, from_skew, to_skew, red, green, blue, alpha);
  }

  // Un-premultiplies libtiff's pixels where needed: rows are delivered with
  // straight alpha.
  void Straighten(const uint32_t* in, uint8_t* out, bool mirrored) const {
    const uint32_t width = info_.width;
    for (uint32_t x = 0; x < width; ++x, out += 4) {
      const uint32_t pixel = in[mirrored ? width - 1 - x : x];
      const unsigned alpha = TIFFGetA(pixel);
      out[0] = Straight(TIFFGetR(pixel), alpha);
      out[1] = Straight(TIFFGetG(pixel), alpha);
      out[2] = Straight(TIFFGetB(pixel), alpha);
      out[3] = static_cast<uint8_t>(alpha);
    }
  }

  static uint8_t Eight(uint8_t value, const TIFFRGBAImage*) { return value; }
  static uint8_t Eight(uint16_t value, const TIFFRGBAImage* image) { return image->Bitdepth16To8[value]; }

  // Colour with unassociated alpha, as stored: interleaved samples, the alpha
  // the first after the colour.
  template <typename Sample>
  static void PutStraightContig(TIFFRGBAImage* image, uint32_t* out, uint32_t, uint32_t, uint32_t w, uint32_t h,
                                int32_t from_skew, int32_t to_skew, unsigned char* bytes) {
    const size_t stride = image->samplesperpixel;
    const auto* samples = reinterpret_cast<const Sample*>(bytes);
    for (; h > 0; --h) {
      for (uint32_t x = 0; x < w; ++x, samples += stride) {
        *out++ = Eight(samples[0], image) | uint32_t{Eight(samples[1], image)} << 8 |
                 uint32_t{Eight(samples[2], image)} << 16 | uint32_t{Eight(samples[3], image)} << 24;
      }
      out += to_skew;
      samples += static_cast<ptrdiff_t>(from_skew) * static_cast<ptrdiff_t>(stride);
    }
  }

  // The same in separate planes; grey gives the same plane for all three.
  template <typename Sample>
  static void PutStraightSeparate(TIFFRGBAImage* image, uint32_t* out, uint32_t, uint32_t, uint32_t w, uint32_t h,
                                  int32_t from_skew, int32_t to_skew, unsigned char* r, unsigned char* g,
                                  unsigned char* b, unsigned char* a) {
    const auto* red = reinterpret_cast<const Sample*>(r);
    const auto* green = reinterpret_cast<const Sample*>(g);
    const auto* blue = reinterpret_cast<const Sample*>(b);
    const auto* alpha = reinterpret_cast<const Sample*>(a);
    const bool white_is_zero = image->photometric == PHOTOMETRIC_MINISWHITE;
    for (; h > 0; --h) {
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t rgb =
            Eight(*red++, image) | uint32_t{Eight(*green++, image)} << 8 | uint32_t{Eight(*blue++, image)} << 16;
        if (white_is_zero) rgb ^= 0x00FFFFFFu;
        *out++ = rgb | uint32_t{Eight(*alpha++, image)} << 24;
      }
      out += to_skew;
      red += from_skew;
      green += from_skew;
      blue += from_skew;
      alpha += from_skew;
    }
  }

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
        // BWmap inverts MinIsWhite; its alpha byte is opaque, so it is
        // masked off for the stored alpha.
        *out++ = (image->BWmap[grey_alpha[0] >> 8][0] & 0x00FFFFFFu) | static_cast<uint32_t>(grey_alpha[1] >> 8) << 24;
      }
      out += to_skew;
      samples += static_cast<ptrdiff_t>(from_skew) * 2 * static_cast<ptrdiff_t>(stride);
    }
  }

  // libtiff's message names what it could not read; only the read callbacks
  // here know whether the file ran out (truncated) or was corrupt.
  [[noreturn]] void Fail(const char* fallback) const {
    if (!source_.error().empty()) throw DecodeError(DecodeFailure::kReadError, "TIFF unreadable: " + source_.error());
    throw DecodeError(ran_past_end_ ? DecodeFailure::kTruncated : DecodeFailure::kCorrupt,
                      "TIFF " + std::string(fallback) + (error_.empty() ? std::string() : ": " + error_));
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
    if (size < 0) return -1;
    const size_t got = Source(handle).Read(buffer, static_cast<size_t>(size));
    if (got < static_cast<size_t>(size)) static_cast<TiffDecoder*>(handle)->ran_past_end_ = true;
    return static_cast<tmsize_t>(got);
  }
  static tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }
  static toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    ByteSource& source = Source(handle);
    uint64_t target = offset;
    if (whence == SEEK_CUR) target += source.Position();
    if (whence == SEEK_END) target += source.Size();
    if (source.Seek(target)) return target;
    static_cast<TiffDecoder*>(handle)->ran_past_end_ = true;
    return static_cast<toff_t>(-1);
  }
  static int CloseProc(thandle_t) { return 0; }
  static toff_t SizeProc(thandle_t handle) { return Source(handle).Size(); }
  static int MapProc(thandle_t, void**, toff_t*) { return 0; }
  static void UnmapProc(thandle_t, void*, toff_t) {}

  ByteSource& source_;
  const DecodeLimits limits_;
  bool ran_past_end_ = false;
  std::string error_;
  std::unique_ptr<TIFF, TiffClose> tif_;
  uint32_t width_ = 0, height_ = 0;  // as stored
  TIFFRGBAImage image_{};
  // Holds image_ once TIFFRGBAImageBegin has set it up, to let go of what
  // that allocated before tif_ is closed, also when the constructor throws
  // afterwards.
  std::unique_ptr<TIFFRGBAImage, ImageEnd> begun_;
  bool premultiplied_ = false;
  uint16_t orientation_ = ORIENTATION_TOPLEFT;
  ImageInfo info_;  // upright
  // How it is read: strips or tiles, `band_rows_` rows of them at a time,
  // each `chunk_bytes_` a plane, converted `rows_at_once_` rows at a time;
  // `turned_rows_` upright rows of a picture stored on its side at a time.
  bool tiled_ = false;
  uint32_t tile_width_ = 0, band_rows_ = 0, rows_at_once_ = 0, turned_rows_ = 0;
  uint64_t chunk_bytes_ = 0;
  unsigned planes_ = 1;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenTiffDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<TiffDecoder>(source, limits);
}

}  // namespace pic2bmp

// The entry of the TIFF module, libpic2bmp_tiff.so, which the program looks
// up by the name the format table gives.
extern "C" const pic2bmp::DecoderModule* pic2bmp_tiff_module() {
  static constexpr pic2bmp::DecoderModule module{PIC2BMP_VERSION, pic2bmp::OpenTiffDecoder};
  return &module;
}
