#include "codecs/tiff_directory.h"

#include <algorithm>
#include <vector>

namespace pic2bmp {
namespace {

constexpr uint16_t kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258, kCompression = 259, kStripOffsets = 273,
                   kSamplesPerPixel = 277, kRowsPerStrip = 278, kStripByteCounts = 279, kPlanarConfig = 284,
                   kTileWidth = 322, kTileLength = 323, kTileOffsets = 324, kTileByteCounts = 325;
constexpr uint64_t kNoCompression = 1, kSeparatePlanes = 2;

// An entry as libtiff holds it while it reads the directory, and what a tag
// it does not know costs it besides: a description and a name made up for
// the tag, and the slot of its values. Generously.
constexpr uint64_t kEntryBytes = 256;
// libtiff reads no directory of more entries.
constexpr uint64_t kMostEntries = 4096;
// Nor the values of a tag that take more bytes, as stored or as it keeps
// them.
constexpr uint64_t kMostTagBytes = 0x7FFFFFFF;
// Where a strip table holds fewer entries than the picture has strips,
// libtiff makes up the rest, up to this many strips; a larger picture it
// refuses.
constexpr uint64_t kMostMadeUpStrips = 1'000'000;
// One uncompressed strip libtiff cuts into strips of about 8 KiB, each at
// least 4 KiB, and into more than a million only when the file holds them.
constexpr uint64_t kChoppedStripBytes = 4096;

// Bytes of one value of each type of entry; 0 for a type libtiff does not
// read.
uint64_t TypeWidth(uint16_t type) {
  switch (type) {
    case 1:   // BYTE
    case 2:   // ASCII
    case 6:   // SBYTE
    case 7:   // UNDEFINED
      return 1;
    case 3:   // SHORT
    case 8:   // SSHORT
      return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
      return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
    case 16:  // LONG8
    case 17:  // SLONG8
    case 18:  // IFD8
      return 8;
    default:
      return 0;
  }
}

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint64_t count = 0;
  // The values' bytes as stored, or 0 for a type libtiff does not read or
  // a count no tag may have.
  uint64_t bytes = 0;
  // Whether they are stored in the entry itself, else at `offset`.
  bool in_entry = true;
  uint64_t offset = 0;
  // The entry's last field as stored: its first value when in the entry.
  const uint8_t* field = nullptr;
};

class DirectoryReader {
 public:
  DirectoryReader(ByteSource& source, bool big_endian, bool big_tiff)
      : source_(source), big_endian_(big_endian), big_tiff_(big_tiff) {}

  uint64_t Number(const uint8_t* at, int size) const {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint64_t{at[big_endian_ ? size - 1 - i : i]} << (8 * i);
    return value;
  }

  // Reads the entries of the directory at `offset`; none when libtiff would
  // not read it.
  std::vector<Entry> Entries(uint64_t offset) {
    const int count_size = big_tiff_ ? 8 : 2, field_size = big_tiff_ ? 8 : 4;
    const size_t entry_size = 4 + 2 * static_cast<size_t>(field_size);
    uint8_t count_bytes[8];
    if (!source_.Seek(offset) || source_.Read(count_bytes, count_size) < static_cast<size_t>(count_size)) return {};
    const uint64_t count = Number(count_bytes, count_size);
    if (count == 0 || count > kMostEntries) return {};
    raw_.resize(count * entry_size);
    if (source_.Read(raw_.data(), raw_.size()) < raw_.size()) return {};
    std::vector<Entry> entries(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* at = raw_.data() + i * entry_size;
      Entry& entry = entries[i];
      entry.tag = static_cast<uint16_t>(Number(at, 2));
      entry.type = static_cast<uint16_t>(Number(at + 2, 2));
      entry.count = Number(at + 4, field_size);
      entry.field = at + 4 + field_size;
      const uint64_t width = TypeWidth(entry.type);
      if (width == 0) continue;
      entry.in_entry = entry.count <= static_cast<uint64_t>(field_size) / width;
      if (!entry.in_entry) entry.offset = Number(entry.field, field_size);
      if (entry.count <= kMostTagBytes / width) entry.bytes = entry.count * width;
    }
    return entries;
  }

  // The entry's first value, read from the file when not held in the entry.
  uint64_t FirstValue(const Entry& entry, uint64_t fallback) {
    const uint64_t width = TypeWidth(entry.type);
    if (entry.count == 0 || entry.bytes == 0 || width > 8) return fallback;
    if (entry.in_entry) return Number(entry.field, static_cast<int>(width));
    uint8_t value[8];
    if (!source_.Seek(entry.offset) || source_.Read(value, width) < width) return fallback;
    return Number(value, static_cast<int>(width));
  }

 private:
  ByteSource& source_;
  const bool big_endian_, big_tiff_;
  std::vector<uint8_t> raw_;  // the entries as stored
};

// libtiff's count of pieces of `size` that make up `length`, which wraps
// to none for lengths near 2^32.
uint64_t HowMany(uint64_t length, uint64_t size) {
  const auto x = static_cast<uint32_t>(length), y = static_cast<uint32_t>(size);
  return x < 0xFFFFFFFFu - (y - 1) ? (uint64_t{x} + y - 1) / y : 0;
}

// The picture's size and layout, as libtiff works out its strips or tiles.
struct Layout {
  uint64_t width = 0, length = 0, bits = 1, samples_per_pixel = 1, rows_per_strip = 0xFFFFFFFF, planar = 1,
           compression = kNoCompression, tile_width = 0, tile_length = 0;
  bool tiled = false;

  // How many strips or tiles libtiff counts; none where it would refuse.
  uint64_t Pieces() const {
    uint64_t pieces = 0;
    if (tiled) {
      const uint64_t across = tile_width == 0xFFFFFFFF ? width : tile_width;
      const uint64_t down = tile_length == 0xFFFFFFFF ? length : tile_length;
      if (across == 0 || down == 0) return 0;
      pieces = HowMany(width, across) * HowMany(length, down);
    } else {
      pieces = rows_per_strip == 0xFFFFFFFF ? 1 : HowMany(length, rows_per_strip);
    }
    // libtiff counts in 32 bits, and refuses a count that does not fit.
    if (pieces > 0xFFFFFFFF) return 0;
    if (planar == kSeparatePlanes) pieces *= std::min<uint64_t>(samples_per_pixel, 0xFFFF);
    return pieces > 0xFFFFFFFF ? 0 : pieces;
  }

  // The strips libtiff cuts one uncompressed strip of interleaved samples
  // into: of a row, or as many rows as make 8 KiB.
  uint64_t ChoppedStrips(uint64_t file_size) const {
    if (tiled || planar == kSeparatePlanes || compression != kNoCompression || Pieces() != 1) return 0;
    // Of fewer than 2^32 pixels of fewer than 2^16 samples of fewer than
    // 2^16 bits, which cannot wrap.
    const uint64_t samples = std::min<uint64_t>(width, 0xFFFFFFFF) * std::min<uint64_t>(samples_per_pixel, 0xFFFF);
    const uint64_t row = (samples * std::min<uint64_t>(bits, 0xFFFF) + 7) / 8;
    const uint64_t rows = row == 0 || row > kChoppedStripBytes * 2 ? 1 : kChoppedStripBytes * 2 / row;
    if (rows >= rows_per_strip) return 0;
    return std::min(HowMany(length, rows), std::max(kMostMadeUpStrips, file_size / kChoppedStripBytes + 1));
  }
};

bool IsStripTable(uint16_t tag) {
  return tag == kStripOffsets || tag == kStripByteCounts || tag == kTileOffsets || tag == kTileByteCounts;
}

}  // namespace

uint64_t TiffDirectoryBytes(ByteSource& source) {
  const uint64_t file_size = source.Size();
  uint8_t header[16];
  if (!source.Seek(0)) return 0;
  const size_t got = source.Read(header, sizeof header);
  if (got < 8 || (header[0] != 'I' && header[0] != 'M')) return 0;
  const bool big_endian = header[0] == 'M';
  DirectoryReader reader(source, big_endian, false);
  const uint64_t version = reader.Number(header + 2, 2);
  if (version != 42 && version != 43) return 0;
  const bool big_tiff = version == 43;
  if (big_tiff && got < 16) return 0;
  DirectoryReader directory(source, big_endian, big_tiff);
  const std::vector<Entry> entries = directory.Entries(big_tiff ? reader.Number(header + 8, 8)
                                                                : reader.Number(header + 4, 4));

  // libtiff reads the first of a tag's entries and passes over the others.
  std::vector<bool> seen(65536);
  std::vector<const Entry*> first;
  Layout layout;
  for (const Entry& entry : entries) {
    if (seen[entry.tag]) continue;
    seen[entry.tag] = true;
    first.push_back(&entry);
    switch (entry.tag) {
      case kImageWidth:
        layout.width = directory.FirstValue(entry, 0);
        break;
      case kImageLength:
        layout.length = directory.FirstValue(entry, 0);
        break;
      case kBitsPerSample:
        layout.bits = directory.FirstValue(entry, 1);
        break;
      case kSamplesPerPixel:
        layout.samples_per_pixel = directory.FirstValue(entry, 1);
        break;
      case kRowsPerStrip:
        layout.rows_per_strip = directory.FirstValue(entry, 0xFFFFFFFF);
        break;
      case kPlanarConfig:
        layout.planar = directory.FirstValue(entry, 1);
        break;
      case kCompression:
        layout.compression = directory.FirstValue(entry, kNoCompression);
        break;
      case kTileWidth:
        layout.tiled = true;
        layout.tile_width = directory.FirstValue(entry, 0);
        break;
      case kTileLength:
        layout.tiled = true;
        layout.tile_length = directory.FirstValue(entry, 0);
        break;
    }
  }

  const uint64_t pieces = layout.Pieces();
  const auto stored_in_file = [&](const Entry& entry, uint64_t bytes) {
    return entry.in_entry || (entry.offset <= file_size && bytes <= file_size - entry.offset);
  };
  // What stays allocated once the directory is read, and the most that the
  // reading of one tag takes on top of that.
  uint64_t kept = entries.size() * kEntryBytes, reading = 0;
  for (const Entry* entry : first) {
    const uint64_t width = TypeWidth(entry->type);
    if (width == 0) continue;
    if (IsStripTable(entry->tag)) {
      // Read up to a value a strip, into a table of 8-byte numbers; a table
      // of fewer values is copied into one made up to the picture's strips.
      const uint64_t values = std::min(entry->count, pieces);
      const uint64_t bytes = values * width;
      if (values == 0 || bytes > kMostTagBytes || !stored_in_file(*entry, bytes)) continue;
      if (entry->count >= pieces || pieces <= kMostMadeUpStrips) kept += pieces * 8;
      reading = std::max(reading, (entry->in_entry ? 0 : bytes) + (values < pieces ? values * 8 : 0));
      continue;
    }
    if (entry->bytes == 0) continue;
    if (stored_in_file(*entry, entry->bytes)) kept += entry->bytes;
    // libtiff reads values up to the end of the file before it finds they
    // do not all lie there.
    const uint64_t readable = entry->offset < file_size ? std::min(entry->bytes, file_size - entry->offset) : 0;
    if (!entry->in_entry) reading = std::max(reading, readable);
  }
  return kept + layout.ChoppedStrips(file_size) * 16 + reading;
}

}  // namespace pic2bmp
