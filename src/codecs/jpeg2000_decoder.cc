#include <openjpeg.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codecs/format_registry.h"

namespace pic2bmp {
namespace {

constexpr char kFormat[] = "JPEG 2000";

struct ImageDestroy {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
struct CodecDestroy {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDestroy {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};

[[noreturn]] void Unsupported(const std::string& why) {
  throw DecodeError(DecodeFailure::kUnsupported, "JPEG 2000 unsupported: " + why);
}
[[noreturn]] void Refused(const std::string& why) {
  throw DecodeError(DecodeFailure::kRefusedByLimit, "JPEG 2000 refused: " + why);
}

// A JP2 file or a bare J2K codestream, read by OpenJPEG: greyscale or RGB,
// each with or without alpha (the component the JP2 channel definition box
// names opacity, else the second of two or the fourth of four), of 1 to 16
// bits a sample, signed samples moved up by half their range as OpenJPEG's
// own tools move them. Samples become 8 bits as a PNG's do. The picture is
// the full-resolution image area of the reference grid.
//
// Refused with a reason: components sampled at less than every pixel
// (subsampled chroma), sYCC, e-sYCC and CMYK colours, more than four
// components, deeper than 16 bits. OpenJPEG decodes on the calling thread
// alone: its threads give the same pixels, but each holds code-block buffers
// of its own that the working memory would have to count, and a conversion
// is one picture.
//
// OpenJPEG holds every component of the whole picture as 32-bit integers,
// and a tile's as well while it decodes it, with a structure for each code
// block: all of it is counted, from the main header, against the working
// memory before anything is decoded, and so are tiles, layers and
// resolutions out of proportion to the picture and the file.
class Jpeg2000Decoder : public ImageDecoder {
 public:
  Jpeg2000Decoder(ByteSource& source, const DecodeLimits& limits, OPJ_CODEC_FORMAT codec_format)
      : source_(source), limits_(limits) {
    CheckSizeMarker(codec_format == OPJ_CODEC_JP2);
    if (!source.Seek(0)) throw DecodeError(DecodeFailure::kReadError, "JPEG 2000 unreadable: seek failed");
    stream_.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream_) throw std::bad_alloc();
    opj_stream_set_user_data(stream_.get(), this, nullptr);
    opj_stream_set_user_data_length(stream_.get(), source.Size());
    opj_stream_set_read_function(stream_.get(), &Jpeg2000Decoder::ReadStream);
    opj_stream_set_skip_function(stream_.get(), &Jpeg2000Decoder::SkipStream);
    opj_stream_set_seek_function(stream_.get(), &Jpeg2000Decoder::SeekStream);

    codec_.reset(opj_create_decompress(codec_format));
    if (!codec_) throw std::bad_alloc();
    opj_set_info_handler(codec_.get(), &Jpeg2000Decoder::Ignore, this);
    opj_set_warning_handler(codec_.get(), &Jpeg2000Decoder::Ignore, this);
    opj_set_error_handler(codec_.get(), &Jpeg2000Decoder::KeepError, this);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec_.get(), &parameters)) Fail();
    // A codestream cut short is an error, not a picture with its end missing.
    opj_decoder_set_strict_mode(codec_.get(), OPJ_TRUE);

    opj_image_t* image = nullptr;
    if (!opj_read_header(stream_.get(), codec_.get(), &image)) Fail();
    image_.reset(image);
    CheckHeader(codec_format == OPJ_CODEC_JP2);
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    if (!opj_decode(codec_.get(), stream_.get(), image_.get()) || !opj_end_decompress(codec_.get(), stream_.get())) {
      Fail();
    }
    const Channels channels = ChannelsOf(*image_);
    std::vector<uint8_t> row(size_t{info_.width} * 4);
    for (uint32_t y = 0; y < info_.height; ++y) {
      const size_t at = size_t{y} * info_.width;
      for (uint32_t x = 0; x < info_.width; ++x) {
        uint8_t* out = row.data() + size_t{x} * 4;
        for (int c = 0; c < 3; ++c) out[c] = Sample(*channels.colour[c], at + x);
        out[3] = channels.alpha ? Sample(*channels.alpha, at + x) : 255;
      }
      sink.Row(y, row.data());
    }
  }

 private:
  struct Channels {
    const opj_image_comp_t* colour[3] = {};
    const opj_image_comp_t* alpha = nullptr;
  };

  // Which components are red, green, blue (grey for all three) and alpha.
  // OpenJPEG has put the JP2 channel definitions in order and expanded a
  // palette by the time the picture is decoded.
  Channels ChannelsOf(const opj_image_t& image) const {
    CheckComponents(image);
    Channels channels;
    int alpha = -1;
    for (uint32_t i = 0; i < image.numcomps; ++i) {
      if (image.comps[i].alpha) alpha = static_cast<int>(i);
    }
    if (alpha < 0 && (image.numcomps == 2 || image.numcomps == 4)) alpha = static_cast<int>(image.numcomps) - 1;
    std::vector<const opj_image_comp_t*> colours;
    for (uint32_t i = 0; i < image.numcomps; ++i) {
      if (static_cast<int>(i) != alpha) colours.push_back(&image.comps[i]);
    }
    if (colours.size() != 1 && colours.size() != 3) {
      Unsupported(std::to_string(colours.size()) + " colour components, neither grey nor RGB");
    }
    for (int c = 0; c < 3; ++c) channels.colour[c] = colours[colours.size() == 1 ? 0 : c];
    if (alpha >= 0) channels.alpha = &image.comps[alpha];
    for (uint32_t i = 0; i < image.numcomps; ++i) {
      if (!image.comps[i].data)
        throw DecodeError(DecodeFailure::kCorrupt, "JPEG 2000 corrupt: a component has no samples");
    }
    return channels;
  }

  // A sample at 8 bits: a deeper one's high bits, a shallower one scaled up.
  static uint8_t Sample(const opj_image_comp_t& component, size_t at) {
    const int32_t max = static_cast<int32_t>((uint32_t{1} << component.prec) - 1);
    int32_t value = component.data[at];
    if (component.sgnd) value += 1 << (component.prec - 1);
    value = std::clamp(value, 0, max);
    if (component.prec >= 8) return static_cast<uint8_t>(value >> (component.prec - 8));
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
  }

  // What the program reads, of the components as the main header or the
  // JP2 boxes give them.
  void CheckComponents(const opj_image_t& image) const {
    if (image.numcomps == 0) throw DecodeError(DecodeFailure::kCorrupt, "JPEG 2000 corrupt: no components");
    if (image.numcomps > 4) Unsupported(std::to_string(image.numcomps) + " components, more than the four of RGBA");
    if (image.color_space == OPJ_CLRSPC_SYCC || image.color_space == OPJ_CLRSPC_EYCC) {
      Unsupported("YCC colours (sYCC or e-sYCC) are not read");
    }
    if (image.color_space == OPJ_CLRSPC_CMYK) Unsupported("CMYK colours are not read");
    for (uint32_t i = 0; i < image.numcomps; ++i) {
      const opj_image_comp_t& component = image.comps[i];
      if (component.prec < 1 || component.prec > 16) {
        Unsupported("samples of " + std::to_string(component.prec) + " bits, not 1 to 16");
      }
      if (component.dx != 1 || component.dy != 1) {
        Unsupported("a component sampled at 1 in " + std::to_string(component.dx) + " x " +
                    std::to_string(component.dy) + " pixels (subsampled chroma) is not read");
      }
      if (component.w != info_.width || component.h != info_.height) {
        throw DecodeError(DecodeFailure::kCorrupt, "JPEG 2000 corrupt: a component's size is not the picture's");
      }
    }
  }

  // OpenJPEG takes some 6 KB for every tile the SIZ marker declares, and
  // more for each of its components, as it reads the marker: the picture's
  // size, its components and its tiles are held to the limits from the
  // marker first. A file whose marker cannot be found is left to OpenJPEG
  // to refuse.
  void CheckSizeMarker(bool jp2) {
    uint64_t at = 0;
    if (jp2) {
      // The top-level boxes, up to the codestream's.
      for (;;) {
        uint8_t box[16];
        if (!ReadAt(at, box, 8)) return;
        uint64_t length = Be32(box);
        uint64_t header = 8;
        if (length == 1) {
          if (!ReadAt(at + 8, box + 8, 8)) return;
          length = uint64_t{Be32(box + 8)} << 32 | Be32(box + 12);
          header = 16;
        }
        if (std::equal(box + 4, box + 8, "jp2c")) {
          at += header;
          break;
        }
        if (length < header) return;
        at += length;
      }
    }
    uint8_t siz[4 + 38];
    if (!ReadAt(at, siz, sizeof siz) || siz[0] != 0xFF || siz[1] != 0x4F || siz[2] != 0xFF || siz[3] != 0x51) return;
    const uint8_t* marker = siz + 4;
    const uint64_t x1 = Be32(marker + 4), y1 = Be32(marker + 8), x0 = Be32(marker + 12), y0 = Be32(marker + 16);
    const uint64_t tile_width = Be32(marker + 20), tile_height = Be32(marker + 24);
    const uint64_t tile_x0 = Be32(marker + 28), tile_y0 = Be32(marker + 32);
    const uint64_t components = uint64_t{marker[36]} << 8 | marker[37];
    if (x1 <= x0 || y1 <= y0 || tile_width == 0 || tile_height == 0 || tile_x0 > x0 || tile_y0 > y0) return;
    const uint64_t width = x1 - x0, height = y1 - y0;
    CheckPictureSize(kFormat, width, height, limits_);
    if (components > 4) Unsupported(std::to_string(components) + " components, more than the four of RGBA");
    const uint64_t across = (x1 - tile_x0 + tile_width - 1) / tile_width;
    const uint64_t down = (y1 - tile_y0 + tile_height - 1) / tile_height;
    CheckTiles(across, down, width, height, components);
  }

  // A tile takes some thousand bytes of bookkeeping however small it is:
  // tiles of fewer than 256 pixels on average are refused, and the
  // bookkeeping is working memory.
  void CheckTiles(uint64_t across, uint64_t down, uint64_t width, uint64_t height, uint64_t components) const {
    const uint64_t tiles = across * down;
    if (tiles > std::max<uint64_t>(1, width * height / 256)) {
      Refused(std::to_string(across) + " x " + std::to_string(down) + " tiles for " + std::to_string(width) + " x " +
              std::to_string(height) + " pixels, out of proportion");
    }
    const uint64_t bookkeeping = tiles * TileBookkeepingBytes(components);
    if (bookkeeping > limits_.max_working_bytes) {
      Refused(std::to_string(tiles) + " tiles need " + std::to_string(bookkeeping >> 20) +
              " MiB to be read, more than the " + ByteAmount(limits_.max_working_bytes) + " allowed");
    }
  }

  // OpenJPEG's coding parameters of a tile, and of each of its components.
  static uint64_t TileBookkeepingBytes(uint64_t components) { return 8192 + 1536 * components; }

  bool ReadAt(uint64_t position, uint8_t* buffer, size_t size) {
    if (!source_.Seek(position)) return false;
    const size_t got = source_.Read(buffer, size);
    if (!source_.error().empty()) {
      throw DecodeError(DecodeFailure::kReadError, "JPEG 2000 unreadable: " + source_.error());
    }
    return got == size;
  }

  static uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }

  void CheckHeader(bool jp2) {
    const opj_image_t& image = *image_;
    const uint64_t width = image.x1 > image.x0 ? image.x1 - image.x0 : 0;
    const uint64_t height = image.y1 > image.y0 ? image.y1 - image.y0 : 0;
    CheckPictureSize(kFormat, width, height, limits_);
    info_ = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), ImageFormat::kJpeg2000, false};
    CheckComponents(image);
    bool alpha = image.numcomps == 2 || image.numcomps == 4;
    for (uint32_t i = 0; i < image.numcomps; ++i) alpha = alpha || image.comps[i].alpha;
    info_.has_alpha = alpha;

    std::unique_ptr<opj_codestream_info_v2_t, void (*)(opj_codestream_info_v2_t*)> codestream(
        opj_get_cstr_info(codec_.get()), [](opj_codestream_info_v2_t* info) { opj_destroy_cstr_info(&info); });
    if (!codestream) throw std::bad_alloc();
    const uint64_t tiles = uint64_t{codestream->tw} * codestream->th;
    const uint64_t components = image.numcomps;
    CheckTiles(codestream->tw, codestream->th, width, height, components);
    const opj_tile_info_v2_t& coding = codestream->m_default_tile_info;
    const uint64_t layers = std::max<uint64_t>(coding.numlayers, 1);
    uint64_t resolutions = 1;
    uint64_t smallest_block = uint64_t{1} << 20;
    for (uint32_t c = 0; c < components && coding.tccp_info; ++c) {
      const opj_tccp_info_t& component = coding.tccp_info[c];
      resolutions = std::max<uint64_t>(resolutions, component.numresolutions);
      for (uint32_t r = 0; r < component.numresolutions && r < OPJ_J2K_MAXRLVLS; ++r) {
        // A code block is no larger than its precinct, whose bands are
        // half its size above the lowest resolution.
        // Without precincts of its own (the coding style's lowest bit), a
        // resolution is one precinct of 2^15.
        const bool precincts = component.csty & 0x01;
        const uint32_t shrink = r > 0 ? 1 : 0;
        const uint32_t precinct_width = precincts ? component.prcw[r] : 15;
        const uint32_t precinct_height = precincts ? component.prch[r] : 15;
        const uint32_t block_width = std::min(component.cblkw, precinct_width > shrink ? precinct_width - shrink : 0);
        const uint32_t block_height =
            std::min(component.cblkh, precinct_height > shrink ? precinct_height - shrink : 0);
        smallest_block = std::min(smallest_block, uint64_t{1} << (block_width + block_height));
      }
    }
    // Every packet (a layer of a resolution of a component of a tile, in
    // each precinct) takes at least a byte of the file, which no encoder
    // comes near filling with empty ones.
    const uint64_t packets = tiles * layers * resolutions * components;
    if (packets > 64 * source_.Size() + 65536) {
      Refused(std::to_string(layers) + " layers of " + std::to_string(resolutions) + " resolutions in " +
              std::to_string(tiles) + " tiles, out of proportion to the file's " + std::to_string(source_.Size()) +
              " bytes");
    }

    const uint64_t tile_width = std::min<uint64_t>(codestream->tdx, width);
    const uint64_t tile_height = std::min<uint64_t>(codestream->tdy, height);
    const uint64_t tile_area = tile_width * tile_height;
    // The picture's components; a palette of a JP2's one component expands
    // into as many as four after decoding.
    uint64_t working = 4 * width * height * (components + (jp2 && components == 1 ? 4 : 0));
    working += tiles * TileBookkeepingBytes(components);
    // A tile's components, and as much again for the wavelet's rows and the
    // code blocks' data while the tile is decoded.
    working += 2 * 4 * tile_area * components;
    // A code block's structure, with its segments and tag-tree nodes.
    working += 512 * components * (tile_area / smallest_block + 3 * resolutions);
    if (working > limits_.max_working_bytes) {
      Refused("a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels in " +
              std::to_string(components) + " components needs " + std::to_string(working >> 20) +
              " MiB to be decoded, more than the " + ByteAmount(limits_.max_working_bytes) + " allowed");
    }
  }

  static OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* self = static_cast<Jpeg2000Decoder*>(user);
    const size_t got = self->source_.Read(buffer, size);
    if (got < size) self->ran_past_end_ = true;
    return got == 0 ? static_cast<OPJ_SIZE_T>(-1) : got;
  }
  static OPJ_OFF_T SkipStream(OPJ_OFF_T count, void* user) {
    auto* self = static_cast<Jpeg2000Decoder*>(user);
    const uint64_t position = self->source_.Position();
    if (count < 0 && static_cast<uint64_t>(-count) > position) return -1;
    if (!self->source_.Seek(position + static_cast<uint64_t>(count))) {
      self->ran_past_end_ = true;
      return -1;
    }
    return count;
  }
  static OPJ_BOOL SeekStream(OPJ_OFF_T position, void* user) {
    auto* self = static_cast<Jpeg2000Decoder*>(user);
    if (position < 0 || !self->source_.Seek(static_cast<uint64_t>(position))) {
      self->ran_past_end_ = true;
      return OPJ_FALSE;
    }
    return OPJ_TRUE;
  }

  // OpenJPEG reads ahead in large chunks, so that reaching the end of the
  // file tells nothing of a failure; a file whose codestream was written
  // whole ends with its EOC marker (in a JP2 file too, whose codestream box
  // comes last), and one that does not was cut short.
  bool EndsWithEndOfCodestream() const {
    uint8_t last[2] = {};
    const uint64_t size = source_.Size();
    return size >= 2 && source_.Seek(size - 2) && source_.Read(last, 2) == 2 && last[0] == 0xFF && last[1] == 0xD9;
  }

  // OpenJPEG's notes and warnings go nowhere; its errors are kept for the
  // message, the first being the cause.
  static void Ignore(const char*, void*) {}
  static void KeepError(const char* message, void* user) {
    auto* self = static_cast<Jpeg2000Decoder*>(user);
    if (!self->error_.empty()) return;
    self->error_ = message;
    while (!self->error_.empty() && (self->error_.back() == '\n' || self->error_.back() == ' '))
      self->error_.pop_back();
  }

  [[noreturn]] void Fail() const {
    if (!source_.error().empty()) {
      throw DecodeError(DecodeFailure::kReadError, "JPEG 2000 unreadable: " + source_.error());
    }
    const std::string reason = error_.empty() ? "OpenJPEG gave no reason" : error_;
    if (ran_past_end_ && !EndsWithEndOfCodestream()) {
      throw DecodeError(DecodeFailure::kTruncated, "JPEG 2000 truncated: " + reason);
    }
    throw DecodeError(DecodeFailure::kCorrupt, "JPEG 2000 corrupt: " + reason);
  }

  ByteSource& source_;
  const DecodeLimits limits_;
  bool ran_past_end_ = false;
  std::string error_;
  std::unique_ptr<opj_stream_t, StreamDestroy> stream_;
  std::unique_ptr<opj_codec_t, CodecDestroy> codec_;
  std::unique_ptr<opj_image_t, ImageDestroy> image_;
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenJpeg2000Decoder(ByteSource& source, const DecodeLimits& limits) {
  uint8_t head[4] = {};
  const size_t got = source.Read(head, sizeof head);
  if (!source.error().empty()) throw DecodeError(DecodeFailure::kReadError, "JPEG 2000 unreadable: " + source.error());
  if (!source.Seek(0)) throw DecodeError(DecodeFailure::kReadError, "JPEG 2000 unreadable: seek failed");
  const bool codestream = got == 4 && head[0] == 0xFF && head[1] == 0x4F;
  return std::make_unique<Jpeg2000Decoder>(source, limits, codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
}

}  // namespace pic2bmp

// The entry of the JPEG 2000 module, libpic2bmp_jpeg2000.so, which the
// program looks up by the name the format table gives.
extern "C" const pic2bmp::DecoderModule* pic2bmp_jpeg2000_module() {
  static constexpr pic2bmp::DecoderModule module{PIC2BMP_VERSION, pic2bmp::OpenJpeg2000Decoder};
  return &module;
}
