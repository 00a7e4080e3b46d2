// Icons (.ico) and cursors (.cur): a directory of pictures of one subject
// at several sizes and depths, of which the largest is drawn. Each entry
// holds a BMP without its file header, read by the BMP decoder, followed by
// an AND mask that makes its pixels transparent; or a whole PNG, read by
// the PNG decoder. A cursor differs only in its type and in the hot spot
// it keeps where an icon keeps its planes and depth: the hot spot means
// nothing to a picture.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "codecs/bmp_decoder.h"
#include "codecs/format_registry.h"

namespace pic2bmp {
namespace {

constexpr uint64_t kDirectoryHeaderSize = 6;
constexpr uint64_t kEntrySize = 16;
// The smallest entry that holds any header: the start of a BMP info header
// up to its bit depth.
constexpr uint32_t kSmallestEntry = 16;
// A PNG entry's signature and its IHDR chunk up to the colour type: what
// the choice of entry needs of it.
constexpr uint32_t kPngHeadSize = 26;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Bytes [start, start + size) of another source, as a source of their own:
// an entry as its decoder sees it. Reads stop at the entry's end.
class EntrySource : public ByteSource {
 public:
  EntrySource(ByteSource& file, uint64_t start, uint64_t size) : file_(file), start_(start), size_(size) {}
  size_t Read(void* buffer, size_t size) override {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, size_ - position_));
    if (wanted == 0 || !file_.Seek(start_ + position_)) return 0;
    const size_t got = file_.Read(buffer, wanted);
    position_ += got;
    return got;
  }
  bool Seek(uint64_t position) override {
    if (position > size_) return false;
    position_ = position;
    return true;
  }
  uint64_t Position() const override { return position_; }
  uint64_t Size() const override { return size_; }
  std::string error() const override { return file_.error(); }

 private:
  ByteSource& file_;
  const uint64_t start_;
  const uint64_t size_;
  uint64_t position_ = 0;
};

// What the choice of entry goes by, from the directory and the entry's
// first bytes.
struct Entry {
  uint32_t index = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
  bool png = false;
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t bits = 0;
};

// Passes the colour rows on with the alpha of the AND mask, when `apply`:
// a set bit is a transparent pixel, a clear one opaque. The mask is read
// either way, so that an entry unreadable there is refused as anywhere
// else.
class MaskingSink : public RowSink {
 public:
  MaskingSink(RowSink& sink, ByteSource& entry, const IconBitmap& bitmap, uint32_t width, uint32_t height,
              const char* name, bool apply)
      : sink_(sink), entry_(entry), bitmap_(bitmap), height_(height), name_(name), apply_(apply),
        stride_((uint64_t{width} + 31) / 32 * 4), mask_(stride_), row_(size_t{width} * 4) {}

  void Row(uint32_t y, const uint8_t* rgba) override {
    const uint32_t stored = height_ - 1 - y;
    if (!entry_.Seek(bitmap_.mask_offset + stored * stride_) ||
        entry_.Read(mask_.data(), mask_.size()) != mask_.size()) {
      if (!entry_.error().empty()) {
        throw DecodeError(DecodeFailure::kReadError, std::string(name_) + " unreadable: " + entry_.error());
      }
      throw DecodeError(DecodeFailure::kTruncated, std::string(name_) + " truncated: the entry ends in its AND mask");
    }
    if (!apply_) {
      sink_.Row(y, rgba);
      return;
    }
    std::copy(rgba, rgba + row_.size(), row_.begin());
    for (size_t x = 0; x < row_.size() / 4; ++x) {
      row_[4 * x + 3] = mask_[x / 8] >> (7 - x % 8) & 1 ? 0 : 255;
    }
    sink_.Row(y, row_.data());
  }

 private:
  RowSink& sink_;
  ByteSource& entry_;
  const IconBitmap& bitmap_;
  const uint32_t height_;
  const char* name_;
  const bool apply_;
  const uint64_t stride_;
  std::vector<uint8_t> mask_;
  std::vector<uint8_t> row_;
};

// Whether any pixel's alpha is above 0.
class AlphaSeen : public RowSink {
 public:
  explicit AlphaSeen(uint32_t width) : width_(width) {}
  void Row(uint32_t, const uint8_t* rgba) override {
    for (size_t x = 0; x < width_ && !seen_; ++x) seen_ = rgba[4 * x + 3] != 0;
  }
  bool seen() const { return seen_; }

 private:
  const size_t width_;
  bool seen_ = false;
};

class IcoDecoder : public ImageDecoder {
 public:
  IcoDecoder(ByteSource& source, const DecodeLimits& limits) : source_(source), limits_(limits) {
    uint8_t header[kDirectoryHeaderSize];
    ReadAt(0, header, sizeof header);
    const uint16_t type = U16(header + 2);
    if (U16(header) != 0 || (type != 1 && type != 2)) Corrupt("no icon or cursor signature");
    format_ = type == 1 ? ImageFormat::kIco : ImageFormat::kCur;
    name_ = type == 1 ? "ICO" : "CUR";
    const uint32_t count = U16(header + 4);
    if (count == 0) Corrupt("the directory holds no entries");

    const uint64_t directory_end = kDirectoryHeaderSize + kEntrySize * count;
    if (directory_end > source_.Size()) {
      Truncated("the directory of " + std::to_string(directory_end) + " bytes lies past the end of the file");
    }
    std::vector<uint8_t> directory(kEntrySize * count);
    ReadAt(kDirectoryHeaderSize, directory.data(), directory.size(), "the directory");
    std::vector<Entry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* field = directory.data() + kEntrySize * i;
      Entry& entry = entries[i];
      entry.index = i;
      entry.width = field[0] ? field[0] : 256;
      entry.height = field[1] ? field[1] : 256;
      entry.size = U32(field + 8);
      entry.offset = U32(field + 12);
      if (entry.offset < directory_end) {
        Corrupt("entry " + std::to_string(i) + " at offset " + std::to_string(entry.offset) +
                " overlaps the directory");
      }
      if (entry.size < kSmallestEntry) {
        Corrupt("entry " + std::to_string(i) + " of " + std::to_string(entry.size) + " bytes holds no picture");
      }
    }
    // Read in the order they lie in the file, so that a directory of many
    // entries costs one pass over it.
    std::vector<uint32_t> by_offset(count);
    std::iota(by_offset.begin(), by_offset.end(), 0);
    std::stable_sort(by_offset.begin(), by_offset.end(),
                     [&](uint32_t a, uint32_t b) { return entries[a].offset < entries[b].offset; });
    for (const uint32_t i : by_offset) ReadEntryHead(entries[i]);

    // The largest, the deepest at that size, the first of equals.
    const Entry* chosen = &entries[0];
    for (const Entry& entry : entries) {
      const uint64_t area = entry.width * entry.height, best = chosen->width * chosen->height;
      if (area > best || (area == best && entry.bits > chosen->bits)) chosen = &entry;
    }
    Open(*chosen);
    // Only the chosen entry is read, but the others must be whole too.
    for (const Entry& entry : entries) {
      if (uint64_t{entry.offset} + entry.size > source_.Size()) {
        Truncated("entry " + std::to_string(entry.index) + " ends past the end of the file");
      }
    }
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    if (png_) {
      WithName([&] { png_->Decode(sink); });
      return;
    }
    // A 32-bit entry's alpha, unless none of its pixels has any: then it
    // was written for systems that read only the AND mask, and that is
    // used, as Windows does.
    bool use_mask = true;
    if (bitmap_.colours->info().has_alpha) {
      EntrySource again(source_, start_, entry_->Size());
      const IconBitmap second = OpenIconBitmap(again, format_, name_, limits_);
      AlphaSeen alpha(info_.width);
      second.colours->Decode(alpha);
      use_mask = !alpha.seen();
    }
    CheckRowFits(name_, info_.width, uint64_t{info_.width} * 4 + (uint64_t{info_.width} + 31) / 32 * 4, limits_);
    MaskingSink masked(sink, *entry_, bitmap_, info_.width, info_.height, name_, use_mask);
    bitmap_.colours->Decode(masked);
  }

  // The colours as the entry stores them, its alpha and mask left out.
  bool DecodeInto(Bitmap& bitmap, FinalRowSink* final_rows) override {
    if (png_) {
      bool done = false;
      WithName([&] { done = png_->DecodeInto(bitmap, final_rows); });
      return done;
    }
    return bitmap_.colours->DecodeInto(bitmap, final_rows);
  }

  bool DecodeScattered(PixelSink& sink) override {
    if (!png_) return false;
    bool done = false;
    WithName([&] { done = png_->DecodeScattered(sink); });
    return done;
  }

 private:
  // Reads what the choice goes by: a PNG's size and depth from its header,
  // a BMP's depth from its info header.
  void ReadEntryHead(Entry& entry) {
    uint8_t head[kPngHeadSize];
    const uint32_t length = std::min<uint32_t>(entry.size, kPngHeadSize);
    ReadAt(entry.offset, head, length, "entry " + std::to_string(entry.index));
    entry.png = std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0;
    if (!entry.png) {
      const uint32_t header_size = U32(head);
      entry.bits = U16(head + (header_size == 12 ? 10 : 14));
      return;
    }
    if (length < kPngHeadSize || std::memcmp(head + 12, "IHDR", 4) != 0) {
      Corrupt("entry " + std::to_string(entry.index) + " is a PNG without its header");
    }
    entry.width = Be32(head + 16);
    entry.height = Be32(head + 20);
    const uint8_t depth = head[24];
    const uint8_t colour_type = head[25];
    const uint32_t channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    entry.bits = depth * channels;
  }

  void Open(const Entry& entry) {
    start_ = entry.offset;
    // The entry's bytes, as far as the file holds them: an entry cut short
    // is refused by its decoder, or after its size is checked.
    entry_ = std::make_unique<EntrySource>(source_, entry.offset,
                                           std::min<uint64_t>(entry.size, source_.Size() - entry.offset));
    if (entry.png) {
      CheckPictureSize(name_, entry.width, entry.height, limits_);
      WithName([&] { png_ = OpenPngDecoder(*entry_, limits_); });
      info_ = {png_->info().width, png_->info().height, format_, true};
    } else {
      bitmap_ = OpenIconBitmap(*entry_, format_, name_, limits_);
      info_ = {bitmap_.colours->info().width, bitmap_.colours->info().height, format_, true};
      // The AND mask follows the colour rows, in entries of every depth.
      const uint64_t mask_bytes = (uint64_t{info_.width} + 31) / 32 * 4 * info_.height;
      if (bitmap_.mask_offset + mask_bytes > entry.size) {
        Truncated("the AND mask needs " + std::to_string(mask_bytes) + " bytes, the entry holds " +
                  std::to_string(entry.size - std::min<uint64_t>(entry.size, bitmap_.mask_offset)));
      }
    }
  }

  // The PNG decoder's messages name PNG: they are passed on naming the
  // icon or cursor first.
  template <typename Action>
  void WithName(Action action) {
    try {
      action();
    } catch (const DecodeError& error) {
      throw DecodeError(error.reason(), std::string(name_) + ": " + error.what());
    }
  }

  void ReadAt(uint64_t position, uint8_t* buffer, size_t size, const std::string& what = "the header") {
    if (!source_.Seek(position) || source_.Read(buffer, size) != size) {
      if (!source_.error().empty()) {
        throw DecodeError(DecodeFailure::kReadError, std::string(name_) + " unreadable: " + source_.error());
      }
      Truncated(what + " lies past the end of the file");
    }
  }

  [[noreturn]] void Corrupt(const std::string& what) const {
    throw DecodeError(DecodeFailure::kCorrupt, std::string(name_) + " corrupt: " + what);
  }
  [[noreturn]] void Truncated(const std::string& what) const {
    throw DecodeError(DecodeFailure::kTruncated, std::string(name_) + " truncated: " + what);
  }

  ByteSource& source_;
  const DecodeLimits limits_;
  ImageFormat format_ = ImageFormat::kIco;
  // Named by the type the header gives; before it is read, as an icon.
  const char* name_ = "ICO";
  uint64_t start_ = 0;
  std::unique_ptr<EntrySource> entry_;
  std::unique_ptr<ImageDecoder> png_;
  IconBitmap bitmap_;
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenIcoDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<IcoDecoder>(source, limits);
}

}  // namespace pic2bmp
