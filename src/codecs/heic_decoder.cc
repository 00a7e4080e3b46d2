#include "codecs/format_registry.h"

#include <libheif/heif.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/program_module.h"

namespace pic2bmp {
namespace {

// libheif's functions the decoder calls, reached through one table. On
// Linux the module links libheif, and the table holds the functions
// themselves. On Windows libheif and libde265 are LGPL DLLs beside the
// program, which must stay replaceable and must cost a PNG conversion
// nothing: pic2bmp.exe imports neither, and loads libheif.dll (which loads
// libde265.dll) when the first HEIC comes, looking up these functions by
// name. Only libheif's C functions cross into the DLL, and none of ours
// calls back into it with an exception (the reader's callbacks never throw).
#define PIC2BMP_HEIF_FUNCTIONS(X)                                                                          \
  X(init) X(context_alloc) X(context_free) X(context_read_from_reader) X(context_set_max_decoding_threads) \
  X(context_get_primary_image_handle) X(image_handle_release) X(image_handle_get_width)                    \
  X(image_handle_get_height) X(image_handle_has_alpha_channel) X(image_handle_is_premultiplied_alpha)     \
  X(image_handle_get_luma_bits_per_pixel)                                                                  \
  X(image_handle_get_chroma_bits_per_pixel) X(decoding_options_alloc) X(decoding_options_free)            \
  X(decode_image) X(image_get_width) X(image_get_height) X(image_get_bits_per_pixel_range)                \
  X(image_get_plane_readonly) X(image_release)

struct HeifFunctions {
#define PIC2BMP_HEIF_POINTER(name) decltype(&heif_##name) name = nullptr;
  PIC2BMP_HEIF_FUNCTIONS(PIC2BMP_HEIF_POINTER)
#undef PIC2BMP_HEIF_POINTER
};

struct LoadedHeif {
  HeifFunctions functions;
  std::string problem;  // why there are none
  // Never unloaded: kept reachable for LeakSanitizer's sake.
  LoadableModule* library = nullptr;
};

LoadedHeif LoadHeif() {
  LoadedHeif loaded;
#ifdef _WIN32
  static constexpr char kLibrary[] = "libheif.dll";
  const ModuleSearch search = FindProgramModule(kLibrary);
  if (search.path.empty()) {
    loaded.problem = search.problem;
    return loaded;
  }
  ModuleLoad load = LoadModule(search.path);
  if (!load.module) {
    loaded.problem = search.path + " (and libde265.dll beside it) cannot be loaded: " + load.problem;
    return loaded;
  }
#define PIC2BMP_HEIF_LOOKUP(name)                                                                     \
  loaded.functions.name = reinterpret_cast<decltype(&heif_##name)>(load.module->Symbol("heif_" #name)); \
  if (!loaded.functions.name) {                                                                      \
    loaded.problem = search.path + " has no function heif_" #name;                                  \
    return loaded;                                                                                   \
  }
  PIC2BMP_HEIF_FUNCTIONS(PIC2BMP_HEIF_LOOKUP)
#undef PIC2BMP_HEIF_LOOKUP
  loaded.library = load.module.release();
#else
#define PIC2BMP_HEIF_DIRECT(name) loaded.functions.name = &heif_##name;
  PIC2BMP_HEIF_FUNCTIONS(PIC2BMP_HEIF_DIRECT)
#undef PIC2BMP_HEIF_DIRECT
#endif
  // Registers the decoders libheif is built with.
  const heif_error error = loaded.functions.init(nullptr);
  if (error.code != heif_error_Ok) {
    loaded.problem = std::string("libheif does not start: ") + (error.message ? error.message : "");
    loaded.functions = {};
  }
  return loaded;
}

const HeifFunctions& Heif() {
  static const LoadedHeif loaded = LoadHeif();
  if (!loaded.problem.empty()) throw DecodeError(DecodeFailure::kUnsupported, "this build cannot read HEIC: " + loaded.problem);
  return loaded.functions;
}

constexpr uint32_t FourCc(const char (&code)[5]) {
  return uint32_t{static_cast<uint8_t>(code[0])} << 24 | uint32_t{static_cast<uint8_t>(code[1])} << 16 |
         uint32_t{static_cast<uint8_t>(code[2])} << 8 | static_cast<uint8_t>(code[3]);
}

std::string FourCcText(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(code >> shift);
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

uint64_t MiBUp(uint64_t bytes) { return (bytes >> 20) + (bytes % (uint64_t{1} << 20) != 0); }

[[noreturn]] void Corrupt(const std::string& why) { throw DecodeError(DecodeFailure::kCorrupt, "HEIC corrupt: " + why); }
[[noreturn]] void Truncated(const std::string& why) {
  throw DecodeError(DecodeFailure::kTruncated, "HEIC truncated: " + why);
}

// Big-endian fields of a box held in memory; reading past its end marks it
// broken instead of reading on.
class Fields {
 public:
  explicit Fields(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Get(size_t size) {
    if (size > bytes_.size() - std::min(at_, bytes_.size())) {
      broken_ = true;
      at_ = bytes_.size();
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value = value << 8 | bytes_[at_ + i];
    at_ += size;
    return value;
  }
  uint8_t U8() { return static_cast<uint8_t>(Get(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Get(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Get(4)); }
  std::span<const uint8_t> Rest() const { return bytes_.subspan(std::min(at_, bytes_.size())); }
  bool broken() const { return broken_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool broken_ = false;
};

// The boxes one after another in `bytes`, each given as its type and body.
template <typename Visit>
void ForEachBox(std::span<const uint8_t> bytes, const char* where, Visit visit) {
  size_t at = 0;
  while (at < bytes.size()) {
    Fields header(bytes.subspan(at));
    uint64_t size = header.U32();
    const uint32_t type = header.U32();
    size_t header_size = 8;
    if (size == 1) {
      size = header.Get(8);
      header_size = 16;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (header.broken() || size < header_size || size > bytes.size() - at) {
      Corrupt(std::string("a box in ") + where + " runs past its end");
    }
    visit(type, bytes.subspan(at + header_size, static_cast<size_t>(size - header_size)));
    at += static_cast<size_t>(size);
  }
}

// What a coded HEVC picture's sequence parameter set declares.
struct SequenceSize {
  uint64_t width = 0, height = 0;
  unsigned chroma = 1;  // 0 grey, 1 4:2:0, 2 4:2:2, 3 4:4:4
  unsigned depth = 8;
};

class BitReader {
 public:
  explicit BitReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t Bits(unsigned count) {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
      if (at_ >= bytes_.size() * 8) {
        broken_ = true;
        return 0;
      }
      value = value << 1 | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1);
      ++at_;
    }
    return value;
  }
  void Skip(unsigned count) { at_ += count; }
  uint64_t ExpGolomb() {
    unsigned zeros = 0;
    while (Bits(1) == 0) {
      if (broken_ || ++zeros > 32) {
        broken_ = true;
        return 0;
      }
    }
    return (uint64_t{1} << zeros) - 1 + Bits(zeros);
  }
  bool broken() const { return broken_ || at_ > bytes_.size() * 8; }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
  bool broken_ = false;
};

// The picture size, chroma and depth of a sequence parameter set NAL unit
// (its two-byte header first), or nothing when it cannot be read.
std::optional<SequenceSize> ReadSequenceSize(std::span<const uint8_t> nal) {
  // The payload without its emulation prevention bytes, as far as the
  // fields needed: a few dozen bytes.
  std::vector<uint8_t> payload;
  int zeros = 0;
  for (size_t i = 2; i < nal.size() && payload.size() < 256; ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    payload.push_back(nal[i]);
  }
  BitReader bits(std::move(payload));
  bits.Skip(4);  // sps_video_parameter_set_id
  const unsigned sub_layers = bits.Bits(3);
  bits.Skip(1);
  bits.Skip(96);  // the general profile, tier and level
  bool profile_present[8] = {}, level_present[8] = {};
  for (unsigned i = 0; i < sub_layers; ++i) {
    profile_present[i] = bits.Bits(1);
    level_present[i] = bits.Bits(1);
  }
  if (sub_layers > 0) bits.Skip(2 * (8 - sub_layers));
  for (unsigned i = 0; i < sub_layers; ++i) bits.Skip((profile_present[i] ? 88 : 0) + (level_present[i] ? 8 : 0));
  bits.ExpGolomb();  // sps_seq_parameter_set_id
  SequenceSize size;
  const uint64_t chroma = bits.ExpGolomb();
  if (chroma == 3) bits.Skip(1);
  size.width = bits.ExpGolomb();
  size.height = bits.ExpGolomb();
  if (bits.Bits(1)) {
    for (int i = 0; i < 4; ++i) bits.ExpGolomb();
  }
  const uint64_t luma_depth = bits.ExpGolomb() + 8, chroma_depth = bits.ExpGolomb() + 8;
  if (bits.broken() || chroma > 3 || luma_depth > 16 || chroma_depth > 16) return std::nullopt;
  size.chroma = static_cast<unsigned>(chroma);
  size.depth = static_cast<unsigned>(std::max(luma_depth, chroma_depth));
  return size;
}

// What decoding one coded image item costs: how many pictures its data
// holds (libheif hands all of them to libde265 and keeps the last), and the
// largest picture its parameter sets declare.
struct CodedCost {
  uint64_t pictures = 0;
  SequenceSize largest;
  void Count(std::span<const uint8_t> nal) {
    if (nal.size() < 3) return;
    const unsigned type = (nal[0] >> 1) & 0x3F;
    // A slice that starts a picture: first_slice_segment_in_pic_flag.
    if (type < 32 && (nal[2] & 0x80)) ++pictures;
    if (type == 33) {
      if (const auto size = ReadSequenceSize(nal)) {
        if (size->width * size->height >= largest.width * largest.height) largest = *size;
      }
    }
  }
};

struct Extent {
  uint64_t offset = 0, length = 0;
};

struct Item {
  uint32_t type = 0;
  bool from_idat = false;
  std::vector<Extent> extents;
  std::vector<uint32_t> properties;  // indices into the property boxes, from 0
  std::vector<uint32_t> derived_from;  // 'dimg' references: tiles, the image an identity derives from
  std::vector<uint32_t> auxiliary_of;  // 'auxl' references
};

struct Property {
  uint32_t type;
  std::span<const uint8_t> body;
};

// The items of the meta box, as far as the limits need them: which image
// is primary, what each item is coded as, where its data lies, its
// properties, and which items it is made of.
class MetaItems {
 public:
  explicit MetaItems(std::vector<uint8_t> meta) : meta_(std::move(meta)) {
    Fields full(meta_);
    full.U32();  // version and flags
    if (full.broken()) Corrupt("the meta box is empty");
    ForEachBox(full.Rest(), "the meta box", [&](uint32_t type, std::span<const uint8_t> body) {
      if (type == FourCc("pitm")) ReadPrimary(body);
      if (type == FourCc("iinf")) ReadItemInfo(body);
      if (type == FourCc("iloc")) ReadLocations(body);
      if (type == FourCc("iref")) ReadReferences(body);
      if (type == FourCc("iprp")) ReadProperties(body);
      if (type == FourCc("idat")) idat_ = body;
    });
  }

  uint32_t primary() const { return primary_; }
  const Item* Find(uint32_t id) const {
    const auto at = items_.find(id);
    return at == items_.end() ? nullptr : &at->second;
  }
  std::span<const uint8_t> idat() const { return idat_; }

  // The item's property of `type`, if it has one.
  std::optional<std::span<const uint8_t>> PropertyOf(const Item& item, uint32_t type) const {
    for (const uint32_t index : item.properties) {
      if (index < properties_.size() && properties_[index].type == type) return properties_[index].body;
    }
    return std::nullopt;
  }

  // The items whose alpha plane libheif takes for `id`'s: 'auxl' items of
  // an alpha type.
  std::vector<uint32_t> AlphaOf(uint32_t id) const {
    std::vector<uint32_t> alpha;
    for (const auto& [other, item] : items_) {
      if (std::find(item.auxiliary_of.begin(), item.auxiliary_of.end(), id) == item.auxiliary_of.end()) continue;
      const auto type = PropertyOf(item, FourCc("auxC"));
      if (!type || type->size() < 4) continue;
      const std::string urn(type->begin() + 4, std::find(type->begin() + 4, type->end(), uint8_t{0}));
      if (urn == "urn:mpeg:hevc:2015:auxid:1" || urn == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha") {
        alpha.push_back(other);
      }
    }
    return alpha;
  }

 private:
  void ReadPrimary(std::span<const uint8_t> body) {
    Fields fields(body);
    const uint8_t version = fields.U8();
    fields.Get(3);
    primary_ = version == 0 ? fields.U16() : fields.U32();
    if (fields.broken()) Corrupt("the primary item box is cut short");
  }

  void ReadItemInfo(std::span<const uint8_t> body) {
    Fields fields(body);
    const uint8_t version = fields.U8();
    fields.Get(3);
    fields.Get(version == 0 ? 2 : 4);  // the count, which the boxes that follow tell anyway
    if (fields.broken()) Corrupt("the item information box is cut short");
    ForEachBox(fields.Rest(), "the item information", [&](uint32_t type, std::span<const uint8_t> entry) {
      if (type != FourCc("infe")) return;
      Fields info(entry);
      const uint8_t entry_version = info.U8();
      info.Get(3);
      if (entry_version < 2) return;  // no item type
      const uint32_t id = entry_version == 2 ? info.U16() : info.U32();
      info.U16();  // protection index
      const uint32_t item_type = info.U32();
      if (info.broken()) Corrupt("an item information entry is cut short");
      items_[id].type = item_type;
    });
  }

  void ReadLocations(std::span<const uint8_t> body) {
    Fields fields(body);
    const uint8_t version = fields.U8();
    fields.Get(3);
    const uint8_t sizes = fields.U8(), more_sizes = fields.U8();
    const size_t offset_size = sizes >> 4, length_size = sizes & 15, base_size = more_sizes >> 4;
    const size_t index_size = version >= 1 ? more_sizes & 15 : 0;
    const uint32_t count = version < 2 ? fields.U16() : fields.U32();
    for (uint32_t i = 0; i < count && !fields.broken(); ++i) {
      const uint32_t id = version < 2 ? fields.U16() : fields.U32();
      const unsigned method = version >= 1 ? fields.U16() & 15 : 0;
      fields.U16();  // data reference index
      const uint64_t base = fields.Get(base_size);
      const uint16_t extents = fields.U16();
      Item& item = items_[id];
      item.from_idat = method == 1;
      item.extents.clear();
      for (uint16_t e = 0; e < extents && !fields.broken(); ++e) {
        fields.Get(index_size);
        const uint64_t offset = fields.Get(offset_size), length = fields.Get(length_size);
        if (base > UINT64_MAX - offset) Corrupt("an item's data lies past any file");
        item.extents.push_back({base + offset, length});
      }
    }
    if (fields.broken()) Corrupt("the item location box is cut short");
  }

  void ReadReferences(std::span<const uint8_t> body) {
    Fields fields(body);
    const uint8_t version = fields.U8();
    fields.Get(3);
    if (fields.broken()) Corrupt("the item reference box is cut short");
    const size_t id_size = version == 0 ? 2 : 4;
    ForEachBox(fields.Rest(), "the item references", [&](uint32_t type, std::span<const uint8_t> reference) {
      Fields refs(reference);
      const uint32_t from = static_cast<uint32_t>(refs.Get(id_size));
      const uint16_t count = refs.U16();
      std::vector<uint32_t>* to = type == FourCc("dimg")   ? &items_[from].derived_from
                                  : type == FourCc("auxl") ? &items_[from].auxiliary_of
                                                           : nullptr;
      for (uint16_t i = 0; i < count && !refs.broken(); ++i) {
        const uint32_t id = static_cast<uint32_t>(refs.Get(id_size));
        if (to) to->push_back(id);
      }
      if (refs.broken()) Corrupt("an item reference is cut short");
    });
  }

  void ReadProperties(std::span<const uint8_t> body) {
    ForEachBox(body, "the item properties", [&](uint32_t type, std::span<const uint8_t> child) {
      if (type == FourCc("ipco")) {
        ForEachBox(child, "the property container",
                   [&](uint32_t property, std::span<const uint8_t> box) { properties_.push_back({property, box}); });
      }
      if (type != FourCc("ipma")) return;
      Fields fields(child);
      const uint8_t version = fields.U8();
      const uint32_t flags = static_cast<uint32_t>(fields.Get(3));
      const uint32_t count = fields.U32();
      for (uint32_t i = 0; i < count && !fields.broken(); ++i) {
        const uint32_t id = version < 1 ? fields.U16() : fields.U32();
        const uint8_t associations = fields.U8();
        Item& item = items_[id];
        for (uint8_t a = 0; a < associations && !fields.broken(); ++a) {
          const uint32_t index = flags & 1 ? fields.U16() & 0x7FFF : fields.U8() & 0x7F;
          if (index > 0) item.properties.push_back(index - 1);
        }
      }
      if (fields.broken()) Corrupt("the property associations are cut short");
    });
  }

  std::vector<uint8_t> meta_;
  uint32_t primary_ = 0;
  std::map<uint32_t, Item> items_;
  std::vector<Property> properties_;
  std::span<const uint8_t> idat_;
};

// libheif's reader of the picture's bytes, over the byte source. Its
// callbacks return libheif's codes and never throw.
struct SourceReader {
  ByteSource& source;
  // A read came short, though the file's size said it would not: the disk
  // failed, or the file was cut meanwhile.
  bool failed = false;

  static int64_t Position(void* self) { return static_cast<int64_t>(static_cast<SourceReader*>(self)->source.Position()); }
  // libheif asserts that a read within the file's size succeeds, and stops
  // the process when one does not: a short read gives zeros instead, and
  // the decoder reports the failure once libheif returns.
  static int Read(void* data, size_t size, void* self) {
    SourceReader& reader = *static_cast<SourceReader*>(self);
    const size_t got = reader.source.Read(data, size);
    if (got < size) {
      std::fill_n(static_cast<uint8_t*>(data) + got, size - got, uint8_t{0});
      reader.failed = true;
    }
    return 0;
  }
  static int Seek(int64_t position, void* self) {
    return position >= 0 && static_cast<SourceReader*>(self)->source.Seek(static_cast<uint64_t>(position)) ? 0 : 1;
  }
  static heif_reader_grow_status WaitForFileSize(int64_t size, void* self) {
    return size >= 0 && static_cast<uint64_t>(size) <= static_cast<SourceReader*>(self)->source.Size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
  }
  static constexpr heif_reader kCallbacks{1, &Position, &Read, &Seek, &WaitForFileSize};
};

// What gives each of libheif's objects back, for std::unique_ptr.
struct HeifFree {
  const HeifFunctions* heif;
  void operator()(heif_context* context) const { heif->context_free(context); }
  void operator()(heif_image_handle* handle) const { heif->image_handle_release(handle); }
  void operator()(heif_image* image) const { heif->image_release(image); }
  void operator()(heif_decoding_options* options) const { heif->decoding_options_free(options); }
};

// Decoding is out of proportion to the picture when the coded pictures
// libde265 decodes for it hold more than this many times its pixels, and
// more than the floor, which covers the tiles a small picture is coded in
// (x265 codes at least 64 x 64; tiles are often 512 x 512).
constexpr uint64_t kMostCodedPerPixel = 4;
constexpr uint64_t kCodedPixelsFloor = uint64_t{1} << 22;
// libde265 holds a decoded picture with its prediction and deblocking data,
// about a byte a pixel, and up to its buffer of 16 pictures; libheif copies
// the picture out.
constexpr uint64_t kDecoderDataPerPixel = 1;
constexpr uint64_t kMostBufferedPictures = 16;
// A grid's tiles, an identity's image: how deep an image may be derived.
constexpr int kMostDerivation = 2;

class HeicDecoder : public ImageDecoder {
 public:
  HeicDecoder(ByteSource& source, const DecodeLimits& limits)
      : heif_(Heif()), source_(source), reader_{source}, context_(nullptr, {&heif_}), handle_(nullptr, {&heif_}) {
    const std::vector<uint8_t> meta = ReadMetaBox(limits);
    if (!source.Seek(0)) throw DecodeError(DecodeFailure::kReadError, "HEIC unreadable: seek failed");

    context_.reset(heif_.context_alloc());
    if (!context_) throw std::bad_alloc();
    // Tiles one after another, each by a decoder of its own that is gone
    // before the next starts: libheif would otherwise decode four at once
    // on threads of its own, each holding its tile's pictures. libde265
    // runs one worker thread beside the caller's, as libheif starts it.
    heif_.context_set_max_decoding_threads(context_.get(), 0);
    Check(heif_.context_read_from_reader(context_.get(), &SourceReader::kCallbacks, &reader_, nullptr));
    heif_image_handle* handle = nullptr;
    const heif_error error = heif_.context_get_primary_image_handle(context_.get(), &handle);
    handle_.reset(handle);
    Check(error);

    // The size as shown: rotated, mirrored and cropped as libheif does.
    const int width = heif_.image_handle_get_width(handle), height = heif_.image_handle_get_height(handle);
    CheckPictureSize("HEIC", static_cast<uint64_t>(std::max(width, 0)), static_cast<uint64_t>(std::max(height, 0)),
                     limits);
    has_alpha_ = heif_.image_handle_has_alpha_channel(handle) != 0;
    premultiplied_ = has_alpha_ && heif_.image_handle_is_premultiplied_alpha(handle) != 0;
    depth_ = std::max(heif_.image_handle_get_luma_bits_per_pixel(handle),
                      heif_.image_handle_get_chroma_bits_per_pixel(handle));
    info_ = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), ImageFormat::kHeic, has_alpha_};
    CheckWork(MetaItems(meta), limits);
    if (!source.Seek(0)) throw DecodeError(DecodeFailure::kReadError, "HEIC unreadable: seek failed");
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    std::unique_ptr<heif_decoding_options, HeifFree> options(heif_.decoding_options_alloc(), {&heif_});
    if (!options) throw std::bad_alloc();
    const bool deep = depth_ > 8;
    const heif_chroma chroma = deep ? (has_alpha_ ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (has_alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* decoded = nullptr;
    const heif_error error = heif_.decode_image(handle_.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
    const std::unique_ptr<heif_image, HeifFree> image(decoded, {&heif_});
    Check(error);
    int stride = 0;
    const uint8_t* plane = heif_.image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || heif_.image_get_width(image.get(), heif_channel_interleaved) != static_cast<int>(info_.width) ||
        heif_.image_get_height(image.get(), heif_channel_interleaved) != static_cast<int>(info_.height)) {
      Corrupt("the decoded image is not of the size its header gives");
    }
    // A deep sample keeps its high 8 bits, as a 16-bit PNG's does.
    const int depth = deep ? heif_.image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) : 8;
    if (depth < 8 || depth > 16) Corrupt("the decoded image has " + std::to_string(depth) + "-bit samples");
    const unsigned shift = static_cast<unsigned>(depth - 8);
    const size_t channels = has_alpha_ ? 4 : 3;
    std::vector<uint8_t> row(size_t{info_.width} * 4, 255);
    for (uint32_t y = 0; y < info_.height; ++y) {
      const uint8_t* in = plane + static_cast<size_t>(stride) * y;
      for (uint32_t x = 0; x < info_.width; ++x) {
        for (size_t c = 0; c < channels; ++c) {
          const size_t i = x * channels + c;
          row[x * 4 + c] = deep ? static_cast<uint8_t>((in[2 * i] | in[2 * i + 1] << 8) >> shift) : in[i];
        }
        // libheif hands over the colours of a file that says they are
        // premultiplied as they are stored; the sinks take them straight.
        if (premultiplied_) {
          uint8_t* pixel = &row[x * 4];
          for (int c = 0; c < 3; ++c) {
            pixel[c] = pixel[3] == 0 ? 0 : static_cast<uint8_t>(std::min(255, (pixel[c] * 255 + pixel[3] / 2) / pixel[3]));
          }
        }
      }
      sink.Row(y, row.data());
    }
  }

 private:
  // Walks the boxes at the top of the file to the meta box, which libheif
  // reads whole, with all it describes: it must fit in the working memory.
  std::vector<uint8_t> ReadMetaBox(const DecodeLimits& limits) {
    const uint64_t file_size = source_.Size();
    uint64_t at = 0;
    while (at < file_size) {
      uint8_t header[16];
      source_.Seek(at);
      const size_t got = source_.Read(header, sizeof header);
      if (!source_.error().empty()) throw DecodeError(DecodeFailure::kReadError, "HEIC unreadable: " + source_.error());
      if (got < 8) break;
      Fields fields({header, got});
      uint64_t size = fields.U32();
      const uint32_t type = fields.U32();
      uint64_t header_size = 8;
      if (size == 1) {
        size = fields.Get(8);
        header_size = 16;
        if (fields.broken()) break;
      } else if (size == 0) {
        size = file_size - at;
      }
      if (size < header_size) Corrupt("a box at the top of the file is smaller than its header");
      if (size > file_size - at) {
        if (type == FourCc("mdat")) break;  // the image data is read only as the items locate it
        Truncated("the file ends inside its " + FourCcText(type) + " box");
      }
      if (type == FourCc("meta")) {
        if (size > limits.max_working_bytes) {
          throw DecodeError(DecodeFailure::kRefusedByLimit, "HEIC refused: its meta box takes " +
                                                                std::to_string(MiBUp(size)) + " MiB, more than the " +
                                                                ByteAmount(limits.max_working_bytes) + " allowed");
        }
        std::vector<uint8_t> meta(static_cast<size_t>(size - header_size));
        ReadFully(at + header_size, meta);
        return meta;
      }
      at += size;
    }
    Truncated("the file ends before its meta box");
  }

  void ReadFully(uint64_t at, std::span<uint8_t> out) {
    if (!source_.Seek(at) || source_.Read(out.data(), out.size()) != out.size()) {
      if (!source_.error().empty()) throw DecodeError(DecodeFailure::kReadError, "HEIC unreadable: " + source_.error());
      Truncated("the file ends inside an image's data");
    }
  }

  // The bytes of an item, from the file or the meta box's own data box.
  std::vector<uint8_t> ItemData(const MetaItems& items, const Item& item, uint64_t most) {
    uint64_t total = 0;
    for (const Extent& extent : item.extents) {
      if (extent.length > most - std::min(total, most)) Corrupt("an item's data is larger than the file");
      total += extent.length;
    }
    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(total));
    for (const Extent& extent : item.extents) {
      const size_t start = data.size();
      data.resize(start + static_cast<size_t>(extent.length));
      if (item.from_idat) {
        if (extent.offset > items.idat().size() || extent.length > items.idat().size() - extent.offset) {
          Corrupt("an item's data lies outside the meta box's data");
        }
        std::copy_n(items.idat().begin() + static_cast<ptrdiff_t>(extent.offset), extent.length, data.begin() + start);
      } else {
        if (extent.offset > source_.Size() || extent.length > source_.Size() - extent.offset) {
          Truncated("the file ends inside an image's data");
        }
        ReadFully(extent.offset, {data.data() + start, static_cast<size_t>(extent.length)});
      }
    }
    return data;
  }

  // What libde265 decodes for a coded image item: the NAL units of its
  // decoder configuration, then those of its data, each after a 4-byte
  // length (as libheif hands them over). The data is read in pieces: only
  // the units' headers and the parameter sets are looked at.
  CodedCost CostOfCodedItem(const MetaItems& items, const Item& item) {
    CodedCost cost;
    if (const auto config = items.PropertyOf(item, FourCc("hvcC"))) {
      Fields fields(*config);
      fields.Get(22);
      const uint8_t arrays = fields.U8();
      for (uint8_t a = 0; a < arrays && !fields.broken(); ++a) {
        fields.U8();
        const uint16_t count = fields.U16();
        for (uint16_t n = 0; n < count && !fields.broken(); ++n) {
          const uint16_t length = fields.U16();
          const std::span<const uint8_t> rest = fields.Rest();
          if (length > rest.size()) Corrupt("the decoder configuration is cut short");
          cost.Count(rest.first(length));
          fields.Get(length);
        }
      }
      if (fields.broken()) Corrupt("the decoder configuration is cut short");
    }
    if (item.from_idat) {
      WalkUnits(cost, ItemData(items, item, items.idat().size()));
      return cost;
    }
    // Extent by extent, a unit's header and its parameter set read where
    // it starts; a unit may run on into the next extent.
    uint64_t skip = 0;
    for (const Extent& extent : item.extents) {
      if (extent.offset > source_.Size() || extent.length > source_.Size() - extent.offset) {
        Truncated("the file ends inside an image's data");
      }
      uint64_t at = std::min(skip, extent.length);
      skip -= at;
      std::vector<uint8_t> head;
      while (at < extent.length) {
        uint8_t length_bytes[4];
        if (extent.length - at < 4) break;  // libheif reads no unit there
        ReadFully(extent.offset + at, length_bytes);
        const uint64_t length = uint64_t{length_bytes[0]} << 24 | length_bytes[1] << 16 | length_bytes[2] << 8 |
                                length_bytes[3];
        at += 4;
        head.resize(static_cast<size_t>(std::min<uint64_t>({length, extent.length - at, 256})));
        ReadFully(extent.offset + at, head);
        cost.Count(head);
        if (length > extent.length - at) {
          skip = length - (extent.length - at);
          at = extent.length;
        } else {
          at += length;
        }
      }
    }
    return cost;
  }

  static void WalkUnits(CodedCost& cost, std::span<const uint8_t> data) {
    size_t at = 0;
    while (data.size() - at >= 4) {
      const uint64_t length = uint64_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
      at += 4;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(length, data.size() - at));
      cost.Count(data.subspan(at, take));
      at += take;
    }
  }

  // The canvas size a grid or an overlay declares in its data.
  std::pair<uint64_t, uint64_t> DerivedCanvas(const MetaItems& items, const Item& item, uint64_t* tiles) {
    const std::vector<uint8_t> data = ItemData(items, item, 64);
    Fields fields(data);
    fields.U8();  // version
    const bool wide = fields.U8() & 1;
    if (item.type == FourCc("grid")) {
      *tiles = uint64_t{fields.U8()} + 1;
      *tiles *= uint64_t{fields.U8()} + 1;
    } else {
      fields.Get(8);  // the fill colour
      *tiles = item.derived_from.size();
    }
    const uint64_t width = fields.Get(wide ? 4 : 2), height = fields.Get(wide ? 4 : 2);
    if (fields.broken()) Corrupt("the " + FourCcText(item.type) + " image's data is cut short");
    return {width, height};
  }

  struct Work {
    uint64_t coded_pixels = 0;
    uint64_t decoder_bytes = 0;  // the largest any one item's decoding takes
    unsigned depth = 8;
    uint64_t samples_per_4 = 4;  // luma and chroma samples per 4 pixels, at most
  };

  // Adds what decoding the image item `id` costs: its coded pictures, or
  // the images it derives from.
  void AddItemWork(const MetaItems& items, uint32_t id, int derivation, Work& work, uint64_t* canvas_pixels) {
    const Item* item = items.Find(id);
    if (!item) Corrupt("an image refers to an item that is not there");
    if (item->type == FourCc("av01")) {
      throw DecodeError(DecodeFailure::kUnsupported,
                        "HEIC refused: its image is coded in AV1 (an AVIF image in a HEIF file), which this program "
                        "reads only from a file whose brands say AVIF");
    }
    if (item->type == FourCc("hvc1")) {
      // Each item's data is read once, however many tiles name it.
      auto known = costs_.find(id);
      if (known == costs_.end()) known = costs_.emplace(id, CostOfCodedItem(items, *item)).first;
      const CodedCost& cost = known->second;
      const SequenceSize& size = cost.largest;
      const uint64_t pixels = size.width * size.height;
      const uint64_t sample_bytes = size.depth > 8 ? 2 : 1;
      // Luma and chroma samples per 4 pixels.
      static constexpr uint64_t kSamplesPer4[] = {4, 6, 8, 12};
      const uint64_t picture = pixels * sample_bytes * kSamplesPer4[size.chroma] / 4;
      const uint64_t buffered = std::min(std::max<uint64_t>(cost.pictures, 1), kMostBufferedPictures);
      work.coded_pixels += pixels * std::max<uint64_t>(cost.pictures, 1);
      work.decoder_bytes = std::max(work.decoder_bytes, buffered * (picture + pixels * kDecoderDataPerPixel) + picture);
      work.depth = std::max(work.depth, size.depth);
      work.samples_per_4 = std::max(work.samples_per_4, kSamplesPer4[size.chroma]);
      if (canvas_pixels) *canvas_pixels = std::max(*canvas_pixels, pixels);
      return;
    }
    const bool grid = item->type == FourCc("grid"), overlay = item->type == FourCc("iovl");
    if ((grid || overlay || item->type == FourCc("iden")) && derivation < kMostDerivation) {
      uint64_t tiles = 1;
      if (grid || overlay) {
        const auto [width, height] = DerivedCanvas(items, *item, &tiles);
        if (canvas_pixels) *canvas_pixels = std::max(*canvas_pixels, width * height);
      }
      if (tiles > item->derived_from.size()) Corrupt("a grid has fewer tiles than its rows and columns");
      for (uint64_t i = 0; i < tiles; ++i) {
        AddItemWork(items, item->derived_from[static_cast<size_t>(i)], derivation + 1, work,
                    item->type == FourCc("iden") ? canvas_pixels : nullptr);
      }
      return;
    }
    throw DecodeError(DecodeFailure::kUnsupported,
                      "HEIC refused: its image is of type '" + FourCcText(item->type) + "', which this program does not read");
  }

  // Refuses a picture whose decoding would take more time or memory than
  // its size and the limits allow: the pictures libde265 would decode,
  // counted in the items' data, and the planes libheif makes of them.
  void CheckWork(const MetaItems& items, const DecodeLimits& limits) {
    Work work;
    uint64_t canvas = uint64_t{info_.width} * info_.height;
    AddItemWork(items, items.primary(), 0, work, &canvas);
    uint64_t alpha_canvas = 0;
    for (const uint32_t alpha : items.AlphaOf(items.primary())) {
      alpha_canvas = std::max(alpha_canvas, canvas);
      AddItemWork(items, alpha, 0, work, &alpha_canvas);
    }
    const uint64_t shown = uint64_t{info_.width} * info_.height;
    if (work.coded_pixels > kMostCodedPerPixel * shown + kCodedPixelsFloor) {
      throw DecodeError(DecodeFailure::kRefusedByLimit,
                        "HEIC refused: its coded pictures hold " + std::to_string(work.coded_pixels) +
                            " pixels, out of all proportion to its " + std::to_string(shown));
    }
    // The planes libheif composes the picture in, once more when it turns,
    // mirrors or crops them, the colour planes it may convert through, and
    // the interleaved image it hands over, beside the largest item's
    // decoding. A 12-megapixel photo in 4:2:0 is counted 132 MiB; it takes
    // 75 MiB.
    const uint64_t sample_bytes = std::max<unsigned>(work.depth, static_cast<unsigned>(depth_)) > 8 ? 2 : 1;
    const uint64_t planes = (canvas * work.samples_per_4 / 4 + alpha_canvas) * sample_bytes;
    const Item* primary = items.Find(items.primary());
    const bool transformed = primary && (items.PropertyOf(*primary, FourCc("irot")) ||
                                         items.PropertyOf(*primary, FourCc("imir")) ||
                                         items.PropertyOf(*primary, FourCc("clap")));
    const uint64_t interleaved = shown * (has_alpha_ ? 4 : 3) * sample_bytes;
    const uint64_t needed =
        work.decoder_bytes + (transformed ? 2 : 1) * planes + canvas * 3 * sample_bytes + interleaved;
    if (needed > limits.max_working_bytes) {
      throw DecodeError(DecodeFailure::kRefusedByLimit,
                        "HEIC refused: decoding it needs " + std::to_string(MiBUp(needed)) + " MiB, more than the " +
                            ByteAmount(limits.max_working_bytes) + " allowed");
    }
  }

  void Check(const heif_error& error) {
    if (reader_.failed) {
      if (source_.error().empty()) Truncated("the file ends before the data libheif reads");
      throw DecodeError(DecodeFailure::kReadError, "HEIC unreadable: " + source_.error());
    }
    if (error.code == heif_error_Ok) return;
    // libheif's message, on one line: some end in a line break, or hold one.
    std::string message = error.message ? error.message : "";
    std::replace(message.begin(), message.end(), '\n', ' ');
    while (!message.empty() && (message.back() == ' ' || message.back() == '.')) message.pop_back();
    if (message.empty()) message = "libheif gives no reason";
    if (error.subcode == heif_suberror_End_of_data) Truncated(message);
    if (error.subcode == heif_suberror_Security_limit_exceeded || error.code == heif_error_Memory_allocation_error) {
      throw DecodeError(DecodeFailure::kRefusedByLimit, "HEIC refused: " + message);
    }
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype) {
      throw DecodeError(DecodeFailure::kUnsupported, "HEIC unsupported: " + message);
    }
    Corrupt(message);
  }

  const HeifFunctions& heif_;
  ByteSource& source_;
  SourceReader reader_;
  std::unique_ptr<heif_context, HeifFree> context_;
  std::unique_ptr<heif_image_handle, HeifFree> handle_;
  std::map<uint32_t, CodedCost> costs_;
  bool has_alpha_ = false;
  bool premultiplied_ = false;
  int depth_ = 8;
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenHeicDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<HeicDecoder>(source, limits);
}

}  // namespace pic2bmp

// The entry of the HEIC module, libpic2bmp_heic.so, which the program looks
// up when the first HEIC comes.
extern "C" const pic2bmp::DecoderModule* pic2bmp_heic_module() {
  static constexpr pic2bmp::DecoderModule module{PIC2BMP_VERSION, pic2bmp::OpenHeicDecoder};
  return &module;
}
