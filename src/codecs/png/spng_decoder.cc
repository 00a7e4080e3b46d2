#include "codecs/png/png_reading.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace pic2bmp {
namespace {

// Deflate codes at best 258 bytes in 2 bits: image data inflates to at most
// 1032 times its size. A file shorter than that share of the rows it
// declares cannot hold them, and is refused before anything is allocated for
// its picture.
constexpr uint64_t kBestDeflateRatio = 1032;

// The filtered rows of a picture stored without interlacing, filter bytes
// included; an interlaced one needs at least as many.
uint64_t ImageDataBytes(const spng_ihdr& ihdr) {
  const unsigned channels = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                            : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR     ? 3
                            : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                                                                                 : 1;
  return (1 + (uint64_t{ihdr.width} * channels * ihdr.bit_depth + 7) / 8) * ihdr.height;
}

// What either PNG decoder holds of the rows at once, beside the bitmap: two
// filtered rows (the one being unfiltered and the one above it, or the
// program's inflate batches, each at least a row) and two rows of RGBA
// (libspng's for an interlaced pass and the one handed on). A picture one
// pixel high can have rows of a gigabyte; it is refused before any is made.
uint64_t RowsHeldBytes(const spng_ihdr& ihdr) {
  const uint64_t filtered = ImageDataBytes(ihdr) / ihdr.height;
  return 2 * filtered + 2 * uint64_t{ihdr.width} * 4;
}

// libspng is shown only the chunks the picture is drawn from. Every other
// ancillary chunk (text, profile, EXIF, gamma and the like, none of which a
// bitmap can use) reaches it under this type, which it knows nothing of and
// passes over without keeping or checking a byte of it: so that one that is
// empty, damaged or too large to keep is skipped, as other readers skip it,
// where libspng would refuse the whole file.
constexpr uint8_t kPassedOver[4] = {'p', 'a', 'S', 's'};
constexpr uint8_t kTrns[4] = {'t', 'R', 'N', 'S'};

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

class SpngDecoder : public ImageDecoder {
 public:
  SpngDecoder(ByteSource& source, const DecodeLimits& limits, PngHeader* header) : source_(source), limits_(limits), ctx_(spng_ctx_new(0)) {
    if (!ctx_) throw std::bad_alloc();
    // A damaged critical chunk spoils the picture; a damaged tRNS is passed
    // over, as libpng does, and its pixels are drawn opaque. (The other
    // ancillary chunks never reach libspng as themselves: see ReadStream.)
    spng_set_crc_action(ctx_.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    Check(spng_set_png_stream(ctx_.get(), &SpngDecoder::ReadStream, this));

    Check(spng_get_ihdr(ctx_.get(), &ihdr_));
    CheckPictureSize("PNG", ihdr_.width, ihdr_.height, limits);
    CheckGatheringFits("PNG", "a picture", ihdr_.width, ihdr_.height, RowsHeldBytes(ihdr_), limits);
    if (source.Size() < ImageDataBytes(ihdr_) / kBestDeflateRatio) {
      const std::string size = std::to_string(ihdr_.width) + " x " + std::to_string(ihdr_.height);
      throw DecodeError(DecodeFailure::kTruncated, "PNG truncated: " + std::to_string(source.Size()) +
                                                       " bytes cannot hold the " + size + " pixels it declares");
    }

    // Reads every chunk up to the image data, so a damaged one is reported
    // now; the answer tells whether a tRNS chunk makes some pixels clear.
    spng_trns trns;
    const int trns_status = spng_get_trns(ctx_.get(), &trns);
    if (trns_status != SPNG_OK && trns_status != SPNG_ECHUNKAVAIL) Check(trns_status);
    const bool alpha_channel =
        ihdr_.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr_.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    info_ = {ihdr_.width, ihdr_.height, ImageFormat::kPng, alpha_channel || trns_status == SPNG_OK};
    if (header) Describe(trns_status == SPNG_OK ? &trns : nullptr, *header);
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    const size_t row_bytes = size_t{ihdr_.width} * 4;
    if (ihdr_.interlace_method == SPNG_INTERLACE_NONE) {
      // Progressive decoding: one row in memory at a time.
      Check(spng_decode_image(ctx_.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
      std::vector<uint8_t> row(row_bytes);
      for (uint32_t y = 0; y < ihdr_.height; ++y) {
        const int status = spng_decode_row(ctx_.get(), row.data(), row.size());
        // The last row returns SPNG_EOI rather than SPNG_OK.
        if (status != SPNG_EOI) Check(status);
        sink.Row(y, row.data());
      }
      DecodeTheChunksAfter();
      return;
    }
    // Adam7 passes each cover the whole picture: to deliver the rows
    // top-down it is buffered whole first, within the working-memory limit.
    const uint64_t image_bytes = uint64_t{row_bytes} * ihdr_.height;
    CheckGatheringFits("PNG", "an interlaced picture", ihdr_.width, ihdr_.height, image_bytes, limits_);
    std::vector<uint8_t> image(image_bytes);
    Gather gather(image.data(), row_bytes);
    DecodePasses(gather);
    for (uint32_t y = 0; y < ihdr_.height; ++y) sink.Row(y, image.data() + y * row_bytes);
  }

  bool DecodeScattered(PixelSink& sink) override {
    if (ihdr_.interlace_method == SPNG_INTERLACE_NONE) return false;
    DecodePasses(sink);
    return true;
  }

 private:
  // Scatters each pass's pixels into a buffer of straight RGBA rows.
  class Gather : public PixelSink {
   public:
    Gather(uint8_t* image, size_t row_bytes) : image_(image), row_bytes_(row_bytes) {}
    void Pixels(uint32_t y, uint32_t first, uint32_t step, const uint8_t* rgba) override {
      uint8_t* out = image_ + y * row_bytes_;
      for (size_t x = first; x * 4 < row_bytes_; x += step) std::memcpy(out + x * 4, rgba + x * 4, 4);
    }

   private:
    uint8_t* image_;
    size_t row_bytes_;
  };

  // libspng writes each Adam7 pass row into a full-width row: its pixels
  // start at the pass's first column and lie the pass's step apart.
  void DecodePasses(PixelSink& sink) {
    static constexpr uint32_t kPassFirst[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr uint32_t kPassStep[7] = {8, 8, 4, 4, 2, 2, 1};
    Check(spng_decode_image(ctx_.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    std::vector<uint8_t> row(size_t{ihdr_.width} * 4);
    for (;;) {
      spng_row_info where{};
      // SPNG_EOI comes from decoding the last row, or (when the last pass has
      // a single row) only from the row-info call after it.
      const int next = spng_get_row_info(ctx_.get(), &where);
      if (next == SPNG_EOI) break;
      Check(next);
      const int status = spng_decode_row(ctx_.get(), row.data(), row.size());
      if (status != SPNG_EOI) Check(status);
      sink.Pixels(where.row_num, kPassFirst[where.pass], kPassStep[where.pass], row.data());
      if (status == SPNG_EOI) break;
    }
    DecodeTheChunksAfter();
  }

  void Describe(const spng_trns* trns, PngHeader& header) const {
    header.width = ihdr_.width;
    header.height = ihdr_.height;
    header.bit_depth = ihdr_.bit_depth;
    header.colour_type = ihdr_.color_type;
    header.interlaced = ihdr_.interlace_method != SPNG_INTERLACE_NONE;
    if (ihdr_.color_type == SPNG_COLOR_TYPE_INDEXED) {
      spng_plte plte;
      Check(spng_get_plte(ctx_.get(), &plte));
      header.palette_entries = plte.n_entries;
      for (uint32_t i = 0; i < plte.n_entries; ++i) {
        uint8_t* entry = &header.palette[i * 4];
        entry[0] = plte.entries[i].red;
        entry[1] = plte.entries[i].green;
        entry[2] = plte.entries[i].blue;
        entry[3] = trns && i < trns->n_type3_entries ? trns->type3_alpha[i] : 255;
      }
    } else if (trns) {
      header.has_key = true;
      if (ihdr_.color_type == SPNG_COLOR_TYPE_GRAYSCALE) {
        header.key[0] = trns->gray;
      } else {
        header.key[0] = trns->red;
        header.key[1] = trns->green;
        header.key[2] = trns->blue;
      }
    }
  }

  // The chunks after the image data, up to IEND, must be there and intact
  // too: a file truncated there is as damaged as one truncated in the pixels.
  void DecodeTheChunksAfter() {
    Check(spng_decode_chunks(ctx_.get()));
    // libspng accepts an IEND whose CRC is missing; ReadStream saw the short
    // read.
    if (ended_early_) Check(SPNG_IO_EOF);
  }

  static int ReadStream(spng_ctx*, void* user, void* destination, size_t length) {
    auto* self = static_cast<SpngDecoder*>(user);
    if (self->ReadRenaming(static_cast<uint8_t*>(destination), length)) return 0;
    self->ended_early_ = true;
    return self->source_.error().empty() ? SPNG_IO_EOF : SPNG_IO_ERROR;
  }

  // The file's bytes as they are, but for the type of each ancillary chunk
  // other than tRNS, which becomes kPassedOver. libspng asks for any number
  // of bytes at a time: the position of the next chunk header is kept.
  bool ReadRenaming(uint8_t* out, size_t length) {
    while (length > 0) {
      if (head_given_ < sizeof head_) {
        const size_t size = std::min(length, sizeof head_ - head_given_);
        std::memcpy(out, head_ + head_given_, size);
        head_given_ += size;
        out += size;
        length -= size;
      } else if (until_head_ == 0) {
        if (source_.Read(head_, sizeof head_) != sizeof head_) return false;
        const bool ancillary = (head_[4] & 0x20) != 0;
        if (ancillary && std::memcmp(head_ + 4, kTrns, 4) != 0) std::memcpy(head_ + 4, kPassedOver, 4);
        // The chunk's data and CRC come before the next header.
        until_head_ = (uint64_t{head_[0]} << 24 | head_[1] << 16 | head_[2] << 8 | head_[3]) + 4;
        head_given_ = 0;
      } else {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(length, until_head_));
        if (source_.Read(out, size) != size) return false;
        until_head_ -= size;
        out += size;
        length -= size;
      }
    }
    return true;
  }

  void Check(int status) const {
    if (status == SPNG_OK) return;
    if (status == SPNG_EMEM) throw std::bad_alloc();
    if (status == SPNG_IO_ERROR) throw DecodeError(DecodeFailure::kReadError, "PNG unreadable: " + source_.error());
    if (status == SPNG_IO_EOF || status == SPNG_EOF) {
      throw DecodeError(DecodeFailure::kTruncated, "PNG truncated: the file ends too early");
    }
    throw DecodeError(DecodeFailure::kCorrupt, std::string("PNG corrupt: ") + spng_strerror(status));
  }

  ByteSource& source_;
  const DecodeLimits limits_;
  bool ended_early_ = false;
  // Bytes before the next chunk header (the signature's first), and the
  // header being handed to libspng.
  uint64_t until_head_ = 8;
  uint8_t head_[8] = {};
  size_t head_given_ = sizeof head_;
  std::unique_ptr<spng_ctx, ContextFree> ctx_;
  spng_ihdr ihdr_{};
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenSpngDecoder(ByteSource& source, const DecodeLimits& limits, PngHeader* header) {
  return std::make_unique<SpngDecoder>(source, limits, header);
}

}  // namespace pic2bmp
