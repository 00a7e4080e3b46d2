// AVIF read through libavif, its AV1 pictures decoded by dav1d on both
// systems, and converted to RGB by libavif's own code (never libyuv, which
// Debian's libavif links and rounds otherwise), so that the two programs
// give the same pixels.
#include "codecs/format_registry.h"

#include <avif/avif.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/process.h"

#ifndef _WIN32
#include <dav1d/dav1d.h>
#include <dlfcn.h>

// dav1d writes its complaints about broken data ("Error parsing OBU data")
// to stderr unless told otherwise, and libavif does not tell it: Debian's
// dav1d is built with its messages, the Windows program's without. libavif
// takes dav1d's settings from this function before it opens a decoder, so
// the program's own, found first, gives dav1d's with a logger that drops
// them.
extern "C" __attribute__((visibility("default"))) void dav1d_default_settings(Dav1dSettings* settings) {
  using DefaultSettings = void (*)(Dav1dSettings*);
  static const auto dav1d_own = reinterpret_cast<DefaultSettings>(dlsym(RTLD_NEXT, "dav1d_default_settings"));
  *settings = Dav1dSettings{};
  if (dav1d_own) dav1d_own(settings);
  settings->logger.cookie = nullptr;
  settings->logger.callback = [](void*, const char*, va_list) {};
}

// A picture whose AV1 frame is not of the size its header gives is scaled
// to that size by libavif where it has libyuv, as Debian's has, and refused
// where it has not, as the Windows program's: libyuv's scaling, which
// libavif calls for nothing else, is the program's own here, which scales
// nothing and notes that it was asked to, so that the decoder refuses the
// picture on both systems.
namespace pic2bmp {
thread_local bool avif_scaling_asked = false;
}
extern "C" __attribute__((visibility("default"))) int ScalePlane(const uint8_t*, int, int, int, uint8_t*, int, int,
                                                                   int, int) {
  pic2bmp::avif_scaling_asked = true;
  return -1;
}
extern "C" __attribute__((visibility("default"))) int ScalePlane_12(const uint16_t*, int, int, int, uint16_t*, int,
                                                                      int, int, int) {
  pic2bmp::avif_scaling_asked = true;
  return -1;
}
#endif

namespace pic2bmp {
namespace {

// What dav1d takes beyond the planes of the frames it decodes (which are
// counted twice over, for their borders and its state that grows with
// them): for each of its decoders, one a grid cell, what it allocates on
// opening (about 0.4 MiB on dav1d 1.0.0, measured on a grid of 256 cells),
// and for each of its threads.
constexpr uint64_t kDecoderBytes = uint64_t{512} << 10;
constexpr uint64_t kThreadBytes = uint64_t{1} << 20;
// A sequence is read for its first frame alone; libavif still lists every
// frame's place in the file, up to this many.
constexpr uint32_t kMostFrames = 100000;
constexpr int kMostThreads = 8;

[[noreturn]] void Fail(DecodeFailure reason, const std::string& message) {
  throw DecodeError(reason, "AVIF " + message);
}

// The items' sizes and grids, read from the meta box here because libavif
// keeps them to itself: what a grid's cells add up to is what dav1d decodes.
struct ItemLayout {
  // Pixels of the largest `ispe` (every picture libavif decodes has one).
  uint64_t largest_picture = 0;
  // Of each grid: its cells, and their pixels together, against its own.
  struct Grid {
    uint64_t cells = 0;
    uint64_t cell_pixels = 0;
    uint64_t pixels = 0;
  };
  std::vector<Grid> grids;
};

// A box's contents as a stream of big-endian fields; reading past the end
// leaves it failed, and every later read gives zero.
class BoxReader {
 public:
  BoxReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  bool done() const { return at_ == size_; }
  uint64_t Get(int bytes) {
    if (!ok_ || size_ - at_ < static_cast<size_t>(bytes)) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | data_[at_++];
    return value;
  }
  // The next child box: its type and its contents.
  bool NextBox(uint32_t& type, BoxReader& contents) {
    if (!ok_ || done()) return false;
    const size_t start = at_;
    uint64_t size = Get(4);
    type = static_cast<uint32_t>(Get(4));
    if (size == 1) size = Get(8);
    if (size == 0) size = size_ - start;
    if (!ok_ || size < at_ - start || size > size_ - start) {
      ok_ = false;
      return false;
    }
    contents = BoxReader(data_ + at_, static_cast<size_t>(size - (at_ - start)));
    at_ = start + static_cast<size_t>(size);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

constexpr uint32_t FourCc(const char (&name)[5]) {
  return uint32_t{uint8_t(name[0])} << 24 | uint32_t{uint8_t(name[1])} << 16 | uint32_t{uint8_t(name[2])} << 8 |
         uint8_t(name[3]);
}

// Whatever it cannot make sense of it leaves out: libavif has read the box
// already and holds it to the format.
ItemLayout ReadItemLayout(BoxReader meta) {
  ItemLayout layout;
  meta.Get(4);  // version and flags
  std::vector<uint64_t> property_pixels;  // of each property of ipco, 0 unless an ispe
  std::map<uint64_t, uint64_t> item_pixels;
  std::map<uint64_t, std::vector<uint64_t>> cells_of;
  uint32_t type = 0;
  BoxReader box(nullptr, 0);
  while (meta.NextBox(type, box)) {
    if (type == FourCc("iref")) {
      const int id_bytes = box.Get(4) >> 24 == 0 ? 2 : 4;
      uint32_t kind = 0;
      BoxReader reference(nullptr, 0);
      while (box.NextBox(kind, reference)) {
        if (kind != FourCc("dimg")) continue;
        const uint64_t from = reference.Get(id_bytes);
        const uint64_t count = reference.Get(2);
        for (uint64_t i = 0; i < count && reference.ok(); ++i) cells_of[from].push_back(reference.Get(id_bytes));
      }
    } else if (type == FourCc("iprp")) {
      uint32_t part_type = 0;
      BoxReader part(nullptr, 0);
      while (box.NextBox(part_type, part)) {
        if (part_type == FourCc("ipco")) {
          uint32_t property_type = 0;
          BoxReader property(nullptr, 0);
          while (part.NextBox(property_type, property)) {
            uint64_t pixels = 0;
            if (property_type == FourCc("ispe")) {
              property.Get(4);
              pixels = property.Get(4) * property.Get(4);
              layout.largest_picture = std::max(layout.largest_picture, pixels);
            }
            property_pixels.push_back(pixels);
          }
        } else if (part_type == FourCc("ipma")) {
          const uint64_t version_and_flags = part.Get(4);
          const int id_bytes = version_and_flags >> 24 == 0 ? 2 : 4;
          const bool wide_index = version_and_flags & 1;
          const uint64_t entries = part.Get(4);
          for (uint64_t i = 0; i < entries && part.ok(); ++i) {
            const uint64_t item = part.Get(id_bytes);
            const uint64_t count = part.Get(1);
            for (uint64_t j = 0; j < count && part.ok(); ++j) {
              const uint64_t index = wide_index ? part.Get(2) & 0x7FFF : part.Get(1) & 0x7F;
              if (index > 0 && index <= property_pixels.size() && property_pixels[index - 1] > 0) {
                item_pixels[item] = property_pixels[index - 1];
              }
            }
          }
        }
      }
    }
  }
  for (const auto& [grid, cells] : cells_of) {
    ItemLayout::Grid sizes{cells.size(), 0, item_pixels[grid]};
    for (const uint64_t cell : cells) sizes.cell_pixels += item_pixels[cell];
    layout.grids.push_back(sizes);
  }
  return layout;
}

struct DecoderDestroy {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};

// The picture as a viewer shows it: libavif decodes the stored picture, and
// its rotation (irot) and then its mirroring (imir) are applied here, as
// the rows are delivered. The rest of the properties that change how it
// shows (the clean aperture's crop, the pixel aspect ratio) are not, as
// libavif's own tools do not apply them either. Of a sequence (avis), the
// first frame is the picture.
class AvifDecoder : public ImageDecoder {
 public:
  AvifDecoder(ByteSource& source, const DecodeLimits& limits) : source_(source), limits_(limits) {
    decoder_.reset(avifDecoderCreate());
    if (!decoder_) throw std::bad_alloc();
    avifDecoder& decoder = *decoder_;
    decoder.codecChoice = AVIF_CODEC_CHOICE_DAV1D;
    decoder.ignoreExif = AVIF_TRUE;
    decoder.ignoreXMP = AVIF_TRUE;
    // libavif holds every picture to its largest (2^28 pixels, which is also
    // dav1d's); the limits here are checked from the header below.
    decoder.imageSizeLimit = AVIF_DEFAULT_IMAGE_SIZE_LIMIT;
    decoder.imageDimensionLimit = 0;
    decoder.imageCountLimit = kMostFrames;
    io_.read = &AvifDecoder::Read;
    io_.sizeHint = source_.Size();
    io_.persistent = AVIF_FALSE;
    io_.data = this;
    avifDecoderSetIO(&decoder, &io_);
    Check(avifDecoderParse(&decoder));

    const avifImage& image = *decoder.image;
    const uint32_t width = image.width, height = image.height;
    const bool sideways = (image.transformFlags & AVIF_TRANSFORM_IROT) && image.irot.angle % 2 == 1;
    const uint32_t shown_width = sideways ? height : width, shown_height = sideways ? width : height;
    CheckPictureSize("AVIF", shown_width, shown_height, limits);
    if (image.depth != 8 && image.depth != 10 && image.depth != 12) {
      Fail(DecodeFailure::kUnsupported, "unsupported: a depth of " + std::to_string(image.depth) + " bits");
    }

    const std::vector<uint8_t> meta = MetaBox();
    if (!source_.error().empty()) Fail(DecodeFailure::kReadError, "unreadable: " + source_.error());
    const ItemLayout layout = ReadItemLayout(BoxReader(meta.data(), meta.size()));
    uint64_t cells = 0, cell_pixels = 0;
    for (const ItemLayout::Grid& grid : layout.grids) {
      // Cells cover their grid with less than one cell to spare across and
      // down (which libavif checks), unless the grid is a single row or
      // column, whose cells may be any larger: refused when the cells would
      // take far more decoding than the picture they make.
      if (grid.cell_pixels > 4 * std::max<uint64_t>(grid.pixels, 1)) {
        Fail(DecodeFailure::kRefusedByLimit,
             "refused: a grid's " + std::to_string(grid.cells) + " cells hold " + std::to_string(grid.cell_pixels) +
                 " pixels, far more than the " + std::to_string(grid.pixels) + " they show");
      }
      cells += grid.cells;
      cell_pixels += grid.cell_pixels;
    }
    grid_ = cells > 0;

    // What dav1d and libavif take: for each picture decoded (the colours,
    // and the alpha when there is one) dav1d's decoder and its frame, as
    // many of each as there are cells in a grid, which libavif then copies
    // into a whole picture; and the RGB picture it converts it all to.
    const uint64_t sample_bytes = image.depth > 8 ? 2 : 1;
    const uint64_t pixels = uint64_t{width} * height;
    const uint64_t chroma_quarters =
        image.yuvFormat == AVIF_PIXEL_FORMAT_YUV444   ? 8
        : image.yuvFormat == AVIF_PIXEL_FORMAT_YUV422 ? 4
        : image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 ? 2
                                                      : 0;
    auto planes = [&](uint64_t pixels, bool alpha) {
      return pixels * sample_bytes * (alpha ? 4 : 4 + chroma_quarters) / 4;
    };
    threads_ = grid_ ? 1 : std::clamp(UsableProcessors(), 1, kMostThreads);
    uint64_t working = static_cast<uint64_t>(threads_) * kThreadBytes + 2 * source_.Size();
    for (const bool alpha : {false, true}) {
      if (alpha && !decoder.alphaPresent) continue;
      if (grid_) {
        working += planes(pixels, alpha) + cells * kDecoderBytes + 2 * planes(cell_pixels, alpha);
      } else {
        working += kDecoderBytes + 2 * planes(pixels, alpha);
      }
    }
    // The RGB picture is of 16-bit samples for a deep picture, and for one
    // whose alpha is premultiplied (see Decode).
    const uint64_t rgb_sample_bytes = decoder.alphaPresent && image.alphaPremultiplied ? 2 : sample_bytes;
    working += pixels * 4 * rgb_sample_bytes + uint64_t{shown_width} * 4;
    if (working > limits.max_working_bytes) {
      Fail(DecodeFailure::kRefusedByLimit,
           "refused: a picture of " + std::to_string(shown_width) + " x " + std::to_string(shown_height) +
               " pixels needs " + std::to_string(working >> 20) + " MiB to be decoded, more than the " +
               ByteAmount(limits.max_working_bytes) + " allowed");
    }
    // dav1d refuses a frame larger than the header says any picture is,
    // before it decodes it.
    decoder.imageSizeLimit = static_cast<uint32_t>(
        std::min<uint64_t>(std::max(pixels, layout.largest_picture), AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
    decoder.maxThreads = threads_;

    rotation_ = image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle % 4 : 0;
    mirror_ = image.transformFlags & AVIF_TRANSFORM_IMIR ? static_cast<int>(image.imir.mode) : -1;
    info_ = {shown_width, shown_height, ImageFormat::kAvif, static_cast<bool>(decoder.alphaPresent)};
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    avifDecoder& decoder = *decoder_;
    const uint32_t width = decoder.image->width, height = decoder.image->height;
    const uint32_t depth = decoder.image->depth;
#ifndef _WIN32
    avif_scaling_asked = false;
    const avifResult decoded = avifDecoderNextImage(&decoder);
    if (avif_scaling_asked) ScaledFrame();
#else
    const avifResult decoded = avifDecoderNextImage(&decoder);
#endif
    if (std::strstr(decoder.diag.error, "avifImageScale")) ScaledFrame();
    Check(decoded);
    const avifImage& image = *decoder.image;
    if (image.width != width || image.height != height || image.depth != depth) {
      Fail(DecodeFailure::kCorrupt, "corrupt: the header says " + std::to_string(width) + " x " +
                                        std::to_string(height) + " pixels of " + std::to_string(depth) +
                                        " bits, the picture is " + std::to_string(image.width) + " x " +
                                        std::to_string(image.height) + " of " + std::to_string(image.depth));
    }

    // Converted as the picture's colour information says (range, matrix),
    // premultiplied alpha undone. libavif undoes it for 8-bit samples with
    // libyuv where it has it, which Debian's has and rounds otherwise: a
    // premultiplied 8-bit picture is converted to 16 bits instead, which
    // libavif undoes with its own code on both systems.
    const bool premultiplied = image.alphaPlane && image.alphaPremultiplied;
    const uint32_t rgb_depth = premultiplied && depth == 8 ? 16 : depth;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = rgb_depth;
    rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_BILINEAR;
    rgb.avoidLibYUV = AVIF_TRUE;
    rgb.alphaPremultiplied = AVIF_FALSE;
    const size_t sample_bytes = rgb_depth > 8 ? 2 : 1;
    rgb.rowBytes = static_cast<uint32_t>(size_t{width} * 4 * sample_bytes);
    std::vector<uint8_t> pixels(size_t{rgb.rowBytes} * height);
    rgb.pixels = pixels.data();
    Check(avifImageYUVToRGB(&image, &rgb));
    // The decoder's frames go before the rows do.
    decoder_.reset();

    // A shown pixel's place in the stored picture: the mirroring undone
    // first, then the rotation (anticlockwise by a quarter turn a step).
    const uint32_t shown_width = info_.width, shown_height = info_.height;
    std::vector<uint8_t> row(size_t{shown_width} * 4);
    for (uint32_t y = 0; y < shown_height; ++y) {
      for (uint32_t x = 0; x < shown_width; ++x) {
        const uint32_t rx = mirror_ == 1 ? shown_width - 1 - x : x;
        const uint32_t ry = mirror_ == 0 ? shown_height - 1 - y : y;
        uint32_t sx = rx, sy = ry;
        switch (rotation_) {
          case 1: sx = width - 1 - ry, sy = rx; break;
          case 2: sx = width - 1 - rx, sy = height - 1 - ry; break;
          case 3: sx = ry, sy = height - 1 - rx; break;
        }
        const size_t at = size_t{sy} * rgb.rowBytes + size_t{sx} * 4 * sample_bytes;
        uint8_t* out = &row[size_t{x} * 4];
        if (sample_bytes == 1) {
          std::copy_n(&pixels[at], 4, out);
        } else {
          // The high 8 bits of each deep sample, as of a 16-bit PNG's.
          for (int c = 0; c < 4; ++c) {
            uint16_t sample;
            std::memcpy(&sample, &pixels[at + 2 * c], 2);
            out[c] = static_cast<uint8_t>(sample >> (rgb_depth - 8));
          }
        }
      }
      sink.Row(y, row.data());
    }
  }

 private:
  // libavif's reads, at any offset; what it is given must last until its
  // next read.
  static avifResult Read(avifIO* io, uint32_t flags, uint64_t offset, size_t size, avifROData* out) {
    auto* self = static_cast<AvifDecoder*>(io->data);
    if (flags != 0) return AVIF_RESULT_IO_ERROR;
    ByteSource& source = self->source_;
    const uint64_t file_size = source.Size();
    if (offset > file_size) return AVIF_RESULT_IO_ERROR;
    // A box may claim more than the file holds: it is given what there is.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, file_size - offset));
    self->buffer_.resize(wanted);
    if (!source.Seek(offset) || source.Read(self->buffer_.data(), wanted) != wanted) {
      self->read_failed_ = true;
      return AVIF_RESULT_IO_ERROR;
    }
    out->data = self->buffer_.data();
    out->size = wanted;
    return AVIF_RESULT_OK;
  }

  // Walks the file's top-level boxes: calls `box(type, contents_at,
  // contents_size)` for each until it returns true. Returns whether a box
  // ends past the end of the file, or the file part way into a box header.
  template <typename Box>
  bool WalkBoxes(Box box) {
    const uint64_t file_size = source_.Size();
    uint64_t at = 0;
    while (at < file_size) {
      uint8_t header[16];
      const size_t got = source_.Seek(at) ? source_.Read(header, sizeof header) : 0;
      if (got < 8) return true;
      uint64_t size = uint64_t{header[0]} << 24 | header[1] << 16 | header[2] << 8 | header[3];
      uint64_t header_size = 8;
      if (size == 1) {
        if (got < 16) return true;
        size = 0;
        for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
        header_size = 16;
      }
      if (size == 0) size = file_size - at;  // the last box, to the end of the file
      if (size < header_size) return false;
      if (size > file_size - at) return true;
      if (box(std::string(reinterpret_cast<const char*>(header) + 4, 4), at + header_size, size - header_size)) {
        return false;
      }
      at += size;
    }
    return false;
  }

  // The contents of the meta box, which libavif has read and found sound.
  std::vector<uint8_t> MetaBox() {
    std::vector<uint8_t> meta;
    WalkBoxes([&](const std::string& type, uint64_t at, uint64_t size) {
      if (type != "meta") return false;
      meta.resize(static_cast<size_t>(size));
      if (!source_.Seek(at) || source_.Read(meta.data(), meta.size()) != meta.size()) meta.clear();
      return true;
    });
    return meta;
  }

  [[noreturn]] static void ScaledFrame() {
    Fail(DecodeFailure::kCorrupt, "corrupt: a frame's size is not the size its header gives");
  }

  void Check(avifResult result) {
    if (result == AVIF_RESULT_OK) return;
    if (result == AVIF_RESULT_OUT_OF_MEMORY) throw std::bad_alloc();
    const std::string reason = avifResultToString(result);
    const std::string detail = decoder_->diag.error[0] ? std::string(": ") + decoder_->diag.error : "";
    if (read_failed_ && !source_.error().empty()) {
      Fail(DecodeFailure::kReadError, "unreadable: " + source_.error());
    }
    // libavif tells a file cut short by name only where it reads a box whole;
    // elsewhere its words say it, or a box runs past the file's end.
    if (result == AVIF_RESULT_TRUNCATED_DATA || std::strstr(decoder_->diag.error, "runcated data") ||
        WalkBoxes([](const std::string&, uint64_t, uint64_t) { return false; })) {
      Fail(DecodeFailure::kTruncated, "truncated: the file ends too early (" + reason + detail + ")");
    }
    // libavif refuses a picture past its largest before the limits here are
    // asked; its words name the size.
    uint32_t width = 0, height = 0;
    const char* sizes = std::strrchr(decoder_->diag.error, '[');
    if (std::strstr(decoder_->diag.error, "too large") && sizes &&
        (std::sscanf(sizes, "[%" SCNu32 "x%" SCNu32 "]", &width, &height) == 2 ||
         std::sscanf(sizes, "[%" SCNu32 " x %" SCNu32 "]", &width, &height) == 2)) {
      DecodeLimits largest = limits_;
      largest.max_pixels = std::min<uint64_t>(largest.max_pixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT);
      CheckPictureSize("AVIF", width, height, largest);
    }
    // A sequence of more frames than libavif is let list.
    if (std::strstr(decoder_->diag.error, "imageCountLimit")) {
      Fail(DecodeFailure::kRefusedByLimit, "refused: a sequence of more than " + std::to_string(kMostFrames) +
                                               " frames (" + decoder_->diag.error + ")");
    }
    const DecodeFailure failure = result == AVIF_RESULT_NOT_IMPLEMENTED || result == AVIF_RESULT_NO_CODEC_AVAILABLE
                                      ? DecodeFailure::kUnsupported
                                      : DecodeFailure::kCorrupt;
    Fail(failure, std::string(failure == DecodeFailure::kUnsupported ? "unsupported: " : "corrupt: ") + reason +
                      detail);
  }

  ByteSource& source_;
  const DecodeLimits limits_;
  avifIO io_{};
  std::unique_ptr<avifDecoder, DecoderDestroy> decoder_;
  std::vector<uint8_t> buffer_;
  bool read_failed_ = false;
  bool grid_ = false;
  int threads_ = 1;
  int rotation_ = 0;
  int mirror_ = -1;
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenAvifDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<AvifDecoder>(source, limits);
}

}  // namespace pic2bmp

// The entry of the AVIF module, libpic2bmp_avif.so, which the program looks
// up by the name the format table gives.
extern "C" const pic2bmp::DecoderModule* pic2bmp_avif_module() {
  static constexpr pic2bmp::DecoderModule module{PIC2BMP_VERSION, pic2bmp::OpenAvifDecoder};
  return &module;
}
