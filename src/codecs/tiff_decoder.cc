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

#include "codecs/tiff_directory.h"
#include "codecs/tiff_samples.h"
#include "platform/bitmap.h"

namespace pic2bmp {
namespace {

// libtiff names the file in its messages; the error report names it already.
constexpr char kFileName[] = "picture";

// What the strips or tiles may decode to: deflate gives at most 1032 bytes
// for each it holds, so that the work a TIFF costs is bounded by its size
// as a PNG's is, whatever its codec, and whether or not its strips share
// their bytes. A small file may still decode to the floor.
constexpr uint64_t kMostExpansion = 1032;
constexpr uint64_t kDecodedFloor = uint64_t{64} << 20;

// Rounded up, so that what is more than a limit never reads as the limit.
uint64_t MiBUp(uint64_t bytes) { return (bytes >> 20) + (bytes % (uint64_t{1} << 20) != 0); }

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
    // libtiff reads the whole directory as it opens the file, and drops the
    // tags it cannot allocate without a word: what it will take is counted
    // first, from the bytes, and the file refused when that is beyond the
    // working memory.
    directory_bytes_ = TiffDirectoryBytes(source);
    if (!source.error().empty()) throw DecodeError(DecodeFailure::kReadError, "TIFF unreadable: " + source.error());
    if (directory_bytes_ > limits.max_working_bytes) {
      throw DecodeError(DecodeFailure::kRefusedByLimit,
                        "TIFF refused: its directory needs " + std::to_string(MiBUp(directory_bytes_)) +
                            " MiB, more than the " + ByteAmount(limits.max_working_bytes) + " allowed");
    }
    source.Seek(0);
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &TiffDecoder::KeepError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &TiffDecoder::KeepWarning, this);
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
  // picture stored on its side is turned whole: each of its stored rows
  // holds a pixel of every upright row, so no upright row is done before
  // the last strip is in, and reading the file once for each band of
  // upright rows would cost passes without end. It is refused, before
  // anything is read, when the turned picture does not fit in the working
  // memory beside the strips; DecodeScattered and DecodeInto need no such
  // room.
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
    const uint64_t turned = uint64_t{upright_width} * upright_height * 4;
    if (working_bytes_ + turned > limits_.max_working_bytes) {
      throw DecodeError(DecodeFailure::kRefusedByLimit,
                        "TIFF refused: stored on its side, it needs " + std::to_string(MiBUp(working_bytes_ + turned)) +
                            " MiB to be turned upright, more than the " + ByteAmount(limits_.max_working_bytes) +
                            " allowed");
    }
    std::vector<uint32_t> upright(static_cast<size_t>(turned / 4));
    ReadAll(false, chunk, converted, [&](uint32_t top, uint32_t count) {
      Turn(converted, top, count, [&](uint32_t y, uint32_t x, uint32_t pixel) {
        upright[size_t{y} * upright_width + x] = pixel;
      });
    });
    for (uint32_t y = 0; y < upright_height; ++y) {
      Straighten(upright.data() + size_t{y} * upright_width, row.data(), false);
      sink.Row(y, row.data());
    }
  }

  // A picture stored on its side, each pixel handed over at its upright
  // place as its strip is read, in one pass: nothing is held of it beyond a
  // strip or a band of tiles, a few converted rows and one upright row.
  bool DecodeScattered(PixelSink& sink) override {
    if (!Transposed()) return false;
    std::vector<uint8_t> chunk(chunk_bytes_ * planes_);
    std::vector<uint32_t> converted(size_t{width_} * rows_at_once_);
    // Of which only the pixel given is set each time.
    std::vector<uint8_t> row(size_t{info_.width} * 4);
    const uint32_t step = info_.width;
    ReadAll(false, chunk, converted, [&](uint32_t top, uint32_t count) {
      Turn(converted, top, count, [&](uint32_t y, uint32_t x, uint32_t pixel) {
        StraightPixel(pixel, row.data() + size_t{x} * 4);
        sink.Pixels(y, x, step, row.data());
      });
    });
    return true;
  }

  // The same with the colours put straight into the bitmap, alpha dropped.
  // Every row is final only once the last strip is in.
  bool DecodeInto(Bitmap& bitmap, FinalRowSink* final_rows) override {
    if (!Transposed()) return false;
    if (static_cast<uint32_t>(bitmap.width()) != info_.width ||
        static_cast<uint32_t>(bitmap.height()) != info_.height) {
      throw std::invalid_argument("the bitmap does not have the picture's size");
    }
    std::vector<uint8_t> chunk(chunk_bytes_ * planes_);
    std::vector<uint32_t> converted(size_t{width_} * rows_at_once_);
    ReadAll(false, chunk, converted, [&](uint32_t top, uint32_t count) {
      Turn(converted, top, count, [&](uint32_t y, uint32_t x, uint32_t pixel) {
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
    compression_ = kind.compression;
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
  // allowed beside the directory libtiff holds, before anything a row or a
  // strip wide is allocated; or when its strips would decode to more than
  // the file's size can honestly give.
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
    // And one upright row, to deliver.
    const uint64_t upright_row = uint64_t{info_.width} * 4;
    working_bytes_ = directory_bytes_ + chunk_bytes_ * planes_ + pixel_row * rows_at_once_ + upright_row;
    const char* pieces = tiled_ ? "tiles" : "strips";
    if (working_bytes_ > limits_.max_working_bytes) {
      throw DecodeError(DecodeFailure::kRefusedByLimit,
                        "TIFF refused: its " + std::string(pieces) + " need " + std::to_string(MiBUp(working_bytes_)) +
                            " MiB to be read, more than the " + std::to_string(limits_.max_working_bytes >> 20) +
                            " MiB allowed");
    }
    // Every sample of the planes read is decoded, whether drawn or not:
    // those decoded bytes are held to the file's size, which refuses strips
    // that all point at the same few bytes as it refuses a codec that
    // claims more than deflate could give.
    const uint64_t bands = (uint64_t{height_} + band_rows_ - 1) / band_rows_;
    uint64_t decoded = 0;
    if (tiled_) {
      decoded = chunk_bytes_ * ((uint64_t{width_} + tile_width_ - 1) / tile_width_) * bands;
    } else {
      const uint32_t last_rows = height_ - static_cast<uint32_t>(bands - 1) * band_rows_;
      decoded = chunk_bytes_ * (bands - 1) + static_cast<uint64_t>(TIFFVStripSize64(tif, last_rows));
    }
    decoded *= planes_;
    const uint64_t file = source_.Size();
    const uint64_t allowed = std::max(kDecodedFloor, file > UINT64_MAX / kMostExpansion ? UINT64_MAX : file * kMostExpansion);
    if (decoded > allowed) {
      throw DecodeError(DecodeFailure::kRefusedByLimit,
                        "TIFF refused: its " + std::string(pieces) + " decode to " + std::to_string(MiBUp(decoded)) +
                            " MiB, more than the " + std::to_string(allowed >> 20) + " MiB allowed for a file of " +
                            std::to_string(file) + " bytes");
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

  // Hands the pixels of stored rows top to top + count - 1, converted, of
  // a picture stored on its side to place(y, x, pixel), an upright row at a
  // time. Upright row y is stored column y, or width - 1 - y when the stored
  // columns start at the bottom; upright column x is stored row x, or
  // height - 1 - x when the stored rows start at the right.
  template <typename Place>
  void Turn(const std::vector<uint32_t>& converted, uint32_t top, uint32_t count, Place&& place) const {
    const int flip = Flip();
    for (uint32_t y = 0; y < info_.height; ++y) {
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
    const uint32_t rows = std::min(band_rows_, height_ - top);
    for (unsigned plane = 0; plane < planes_; ++plane) {
      const uint32_t strip = TIFFComputeStrip(tif, top, static_cast<uint16_t>(plane));
      CheckHoldsItsRows("strip", strip, static_cast<uint64_t>(TIFFVStripSize64(tif, rows)));
      if (TIFFReadEncodedStrip(tif, strip, chunk.data() + plane * plane_bytes, static_cast<tmsize_t>(plane_bytes)) <
          0) {
        Fail("corrupt");
      }
      CheckNothingLost();
    }
  }

  void ReadTileBand(uint32_t top, uint32_t rows, std::vector<uint8_t>& chunk, std::vector<uint32_t>& converted) {
    TIFF* tif = tif_.get();
    const uint32_t width = width_, tile_width = tile_width_;
    const size_t plane_bytes = chunk.size() / planes_;
    for (uint32_t left = 0; left < width; left += tile_width) {
      for (unsigned plane = 0; plane < planes_; ++plane) {
        CheckHoldsItsRows("tile", TIFFComputeTile(tif, left, top, 0, static_cast<uint16_t>(plane)), chunk_bytes_);
        if (TIFFReadTile(tif, chunk.data() + plane * plane_bytes, left, top, 0, static_cast<uint16_t>(plane)) < 0) {
          Fail("corrupt");
        }
        CheckNothingLost();
      }
      const uint32_t across = std::min(tile_width, width - left);
      Put(converted.data() + left, top, rows, across, static_cast<int32_t>(tile_width - across),
          static_cast<int32_t>(width - across), chunk, 0);
    }
  }

  // libtiff reads an uncompressed strip or tile whole from its offset,
  // whatever its byte count says: one that holds fewer bytes than its rows
  // need would be filled from whatever follows it in the file (the next
  // strip, the next plane), and drawn wrong. Unless libtiff itself made up
  // the byte counts from the picture's size, finding them missing or wrong;
  // or the rows run past the end of the file, which libtiff reports.
  void CheckHoldsItsRows(const char* piece, uint32_t index, uint64_t needed) const {
    if (compression_ != COMPRESSION_NONE || counts_made_up_) return;
    TIFF* tif = tif_.get();
    const uint64_t held = TIFFGetStrileByteCount(tif, index), offset = TIFFGetStrileOffset(tif, index);
    if (held >= needed || offset > source_.Size() || needed > source_.Size() - offset) return;
    throw DecodeError(DecodeFailure::kCorrupt, "TIFF corrupt: " + std::string(piece) + " " + std::to_string(index) +
                                                   " holds " + std::to_string(held) + " bytes, fewer than the " +
                                                   std::to_string(needed) + " its rows need");
  }

  // libjpeg fills what it cannot decode with grey and goes on, telling
  // libtiff only in a warning.
  void CheckNothingLost() {
    if (lost_.empty()) return;
    if (error_.empty()) error_ = lost_;
    Fail("corrupt");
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
    for (uint32_t x = 0; x < width; ++x, out += 4) StraightPixel(in[mirrored ? width - 1 - x : x], out);
  }
  void StraightPixel(uint32_t pixel, uint8_t* out) const {
    const unsigned alpha = TIFFGetA(pixel);
    out[0] = Straight(TIFFGetR(pixel), alpha);
    out[1] = Straight(TIFFGetG(pixel), alpha);
    out[2] = Straight(TIFFGetB(pixel), alpha);
    out[3] = static_cast<uint8_t>(alpha);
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
  // Most of libtiff's warnings are about what it set right itself; the
  // JPEG codecs pass on libjpeg's, which but for a few about the markers
  // around the pixels mean data lost: a strip cut short, a code that makes
  // no sense. And libtiff says so when it made up a picture's strip byte
  // counts from its size.
  static int KeepWarning(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* self = static_cast<TiffDecoder*>(user);
    char message[512];
    std::vsnprintf(message, sizeof message, format, arguments);
    if (std::strstr(message, "calculating from imagelength")) self->counts_made_up_ = true;
    const bool jpeg = module && (std::strcmp(module, "JPEGLib") == 0 || std::strcmp(module, "LibJpeg") == 0);
    if (jpeg && self->lost_.empty() && !LosesNoPixels(message)) self->lost_ = std::string(module) + ": " + message;
    return 1;
  }

  // As the JPEG decoder lets them by: a newer JFIF revision, an unknown
  // Adobe transform, a damaged colour profile, stray bytes between the
  // header's segments. Stray bytes before a restart marker or the end of
  // the picture lie in the coded data, where they mean the decoder lost its
  // place.
  static bool LosesNoPixels(const char* message) {
    const auto starts = [&](const char* start) { return std::strncmp(message, start, std::strlen(start)) == 0; };
    if (starts("Warning: unknown JFIF revision number") || starts("Unknown Adobe color transform code") ||
        starts("Corrupt JPEG data: bad ICC marker")) {
      return true;
    }
    unsigned count = 0, marker = 0;
    if (std::sscanf(message, "Corrupt JPEG data: %u extraneous bytes before marker 0x%x", &count, &marker) != 2) {
      return false;
    }
    const bool restart = marker >= 0xD0 && marker <= 0xD7;
    return !restart && marker != 0xD9;
  }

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
  // What libjpeg warned of that lost data, if anything.
  std::string lost_;
  // Whether libtiff made up the strip byte counts.
  bool counts_made_up_ = false;
  // What libtiff holds of the directory (TiffDirectoryBytes), and that with
  // what reading the picture holds at once.
  uint64_t directory_bytes_ = 0, working_bytes_ = 0;
  std::unique_ptr<TIFF, TiffClose> tif_;
  uint32_t width_ = 0, height_ = 0;  // as stored
  TIFFRGBAImage image_{};
  // Holds image_ once TIFFRGBAImageBegin has set it up, to let go of what
  // that allocated before tif_ is closed, also when the constructor throws
  // afterwards.
  std::unique_ptr<TIFFRGBAImage, ImageEnd> begun_;
  bool premultiplied_ = false;
  uint16_t compression_ = COMPRESSION_NONE;
  uint16_t orientation_ = ORIENTATION_TOPLEFT;
  ImageInfo info_;  // upright
  // How it is read: strips or tiles, `band_rows_` rows of them at a time,
  // each `chunk_bytes_` a plane, converted `rows_at_once_` rows at a time.
  bool tiled_ = false;
  uint32_t tile_width_ = 0, band_rows_ = 0, rows_at_once_ = 0;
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
