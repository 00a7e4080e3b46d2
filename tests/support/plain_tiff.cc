#include "support/plain_tiff.h"

#include <algorithm>
#include <stdexcept>

#include "support/byte_order.h"
#include "support/hand_deflate.h"

namespace pic2bmp::test {
namespace {

constexpr uint16_t kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258, kCompression = 259,
                   kPhotometric = 262, kStripOffsets = 273, kOrientation = 274, kSamplesPerPixel = 277,
                   kRowsPerStrip = 278, kStripByteCounts = 279, kPlanarConfig = 284, kExtraSamples = 338,
                   kSampleFormat = 339;
constexpr uint32_t kDeflate = 8;

int Width(uint16_t type) {
  switch (type) {
    case HandTiff::kByte:
      return 1;
    case HandTiff::kShort:
      return 2;
    case HandTiff::kLong:
      return 4;
    default:
      throw std::invalid_argument("HandTiff writes bytes, shorts and longs");
  }
}

}  // namespace

std::vector<uint8_t> PlainTiff(const RgbaImage& image, bool alpha) {
  const uint32_t channels = alpha ? 4 : 3;
  const uint32_t entries = alpha ? 11 : 10;
  const uint32_t depths_at = 8 + 2 + entries * 12 + 4;
  const uint32_t pixels_at = depths_at + channels * 2;
  const uint32_t pixel_bytes = image.width * image.height * channels;

  std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
  AppendLe(tiff, 8, 4);
  AppendLe(tiff, entries, 2);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    AppendLe(tiff, tag, 2);
    AppendLe(tiff, type, 2);
    AppendLe(tiff, count, 4);
    if (type == 3 && count == 1) {
      AppendLe(tiff, value, 2);
      AppendLe(tiff, 0, 2);
    } else {
      AppendLe(tiff, value, 4);
    }
  };
  constexpr uint16_t kShort = 3, kLong = 4;
  entry(256, kLong, 1, image.width);
  entry(257, kLong, 1, image.height);
  entry(258, kShort, channels, depths_at);  // bits per sample, stored after the directory
  entry(259, kShort, 1, 1);                 // no compression
  entry(262, kShort, 1, 2);                 // RGB
  entry(273, kLong, 1, pixels_at);
  entry(277, kShort, 1, channels);
  entry(278, kLong, 1, image.height);
  entry(279, kLong, 1, pixel_bytes);
  entry(284, kShort, 1, 1);  // samples interleaved
  if (alpha) entry(338, kShort, 1, 2);  // the extra sample is unassociated alpha
  AppendLe(tiff, 0, 4);  // no further directory
  for (uint32_t c = 0; c < channels; ++c) AppendLe(tiff, 8, 2);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    tiff.insert(tiff.end(), image.rgba.begin() + static_cast<ptrdiff_t>(i),
                image.rgba.begin() + static_cast<ptrdiff_t>(i + channels));
  }
  return tiff;
}

// The header's directory offset is filled in last.
HandTiff::HandTiff(bool big_tiff)
    : big_tiff_(big_tiff),
      bytes_(big_tiff ? std::vector<uint8_t>{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
                      : std::vector<uint8_t>{'I', 'I', 42, 0, 0, 0, 0, 0}) {}

uint32_t HandTiff::Append(const std::vector<uint8_t>& bytes) {
  // Values start on a word, as TIFF asks.
  if (bytes_.size() % 2) bytes_.push_back(0);
  const auto at = static_cast<uint32_t>(bytes_.size());
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return at;
}

void HandTiff::Entry(uint16_t tag, uint16_t type, uint32_t count, uint64_t value) {
  fields_.push_back({tag, type, count, value});
}

void HandTiff::Values(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
  const int width = Width(type);
  std::vector<uint8_t> bytes;
  for (uint32_t value : values) AppendLe(bytes, value, width);
  const auto count = static_cast<uint32_t>(values.size());
  const size_t field = big_tiff_ ? 8 : 4;
  if (bytes.size() > field) {
    Entry(tag, type, count, Append(bytes));
    return;
  }
  uint64_t value = 0;
  for (size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
  Entry(tag, type, count, value);
}

void HandTiff::Repeated(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  const int width = Width(type);
  if (uint64_t{count} * width <= (big_tiff_ ? 8u : 4u)) {
    Values(tag, type, std::vector<uint32_t>(count, value));
    return;
  }
  std::vector<uint8_t> one;
  AppendLe(one, value, width);
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t{count} * width);
  for (uint32_t i = 0; i < count; ++i) bytes.insert(bytes.end(), one.begin(), one.end());
  Entry(tag, type, count, Append(bytes));
}

std::vector<uint8_t> HandTiff::Finish() const {
  std::vector<uint8_t> tiff = bytes_;
  if (tiff.size() % 2) tiff.push_back(0);
  PutLe(tiff, big_tiff_ ? 8 : 4, static_cast<uint32_t>(tiff.size()), 4);
  std::vector<Field> fields = fields_;
  std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
  const int wide = big_tiff_ ? 8 : 4;  // the counts and last fields; the entry count 8 or 2
  const auto append = [&](uint64_t value, int size) {
    AppendLe(tiff, static_cast<uint32_t>(value), std::min(size, 4));
    if (size == 8) AppendLe(tiff, static_cast<uint32_t>(value >> 32), 4);
  };
  append(fields.size(), big_tiff_ ? 8 : 2);
  for (const Field& field : fields) {
    append(field.tag, 2);
    append(field.type, 2);
    append(field.count, wide);
    append(field.value, wide);
  }
  append(0, wide);  // no further directory
  return tiff;
}

std::vector<uint8_t> ZlibZeros(uint64_t count) {
  if (count == 0) throw std::invalid_argument("ZlibZeros makes one zero at least");
  // The literal 0 and the end of the block in two bits, the length 258 in
  // one; two distance codes of one bit, the first for a distance of 1.
  std::vector<int> literals(286, 0);
  literals[0] = 2;
  literals[256] = 2;
  literals[285] = 1;
  const std::vector<int> distances = {1, 1};
  DeflateWriter writer;
  writer.DynamicHeader(true, literals, distances);
  writer.Symbol(literals, 0);
  for (uint64_t left = count - 1; left > 0;) {
    if (left >= 258) {
      writer.Symbol(literals, 285);
      writer.Symbol(distances, 0);
      left -= 258;
    } else {
      writer.Symbol(literals, 0);
      --left;
    }
  }
  writer.Symbol(literals, 256);
  std::vector<uint8_t> stream = writer.Zlib({});
  // The Adler-32 of zeros: 1, and the count of them.
  const uint32_t adler = static_cast<uint32_t>(count % 65521) << 16 | 1;
  PutBe(stream, stream.size() - 4, adler, 4);
  return stream;
}

std::vector<uint8_t> TiffWithTagsOverOneArray(uint32_t tags, uint32_t array_bytes, bool big_tiff) {
  HandTiff tiff(big_tiff);
  const uint32_t pixel = tiff.Append({0x80});
  const uint32_t array = tiff.Append(std::vector<uint8_t>(array_bytes, 'x'));
  tiff.Entry(kImageWidth, HandTiff::kLong, 1, 1);
  tiff.Entry(kImageLength, HandTiff::kLong, 1, 1);
  tiff.Entry(kBitsPerSample, HandTiff::kShort, 1, 8);
  tiff.Entry(kCompression, HandTiff::kShort, 1, 1);
  tiff.Entry(kPhotometric, HandTiff::kShort, 1, 1);  // grey, black at 0
  tiff.Entry(kStripOffsets, HandTiff::kLong, 1, pixel);
  tiff.Entry(kSamplesPerPixel, HandTiff::kShort, 1, 1);
  tiff.Entry(kRowsPerStrip, HandTiff::kLong, 1, 1);
  tiff.Entry(kStripByteCounts, HandTiff::kLong, 1, 1);
  // Private tags, none of which libtiff knows.
  for (uint32_t i = 0; i < tags; ++i) tiff.Entry(static_cast<uint16_t>(45000 + i), HandTiff::kByte, array_bytes, array);
  return tiff.Finish();
}

std::vector<uint8_t> TiffOfManyStrips(uint32_t width, uint32_t height, uint16_t planes, uint16_t table_type) {
  HandTiff tiff;
  const uint32_t row = tiff.Append(std::vector<uint8_t>(width, 0x80));
  const uint32_t strips = height * planes;
  tiff.Entry(kImageWidth, HandTiff::kLong, 1, width);
  tiff.Entry(kImageLength, HandTiff::kLong, 1, height);
  tiff.Repeated(kBitsPerSample, HandTiff::kShort, planes, 8);
  tiff.Entry(kCompression, HandTiff::kShort, 1, 1);
  tiff.Entry(kPhotometric, HandTiff::kShort, 1, 1);
  tiff.Repeated(kStripOffsets, table_type, strips, row);
  tiff.Entry(kSamplesPerPixel, HandTiff::kShort, 1, planes);
  tiff.Entry(kRowsPerStrip, HandTiff::kLong, 1, 1);
  tiff.Repeated(kStripByteCounts, table_type, strips, width);
  tiff.Entry(kPlanarConfig, HandTiff::kShort, 1, planes > 1 ? 2 : 1);
  if (planes > 1) tiff.Repeated(kExtraSamples, HandTiff::kShort, planes - 1u, 0);
  return tiff.Finish();
}

std::vector<uint8_t> ZeroTiffBytes(const ZeroTiff& picture) {
  const uint32_t colour = picture.photometric == 2 ? 3 : 1;  // RGB or grey
  if (picture.samples_per_pixel < colour + (picture.alpha ? 1 : 0)) {
    throw std::invalid_argument("too few samples for the colour");
  }
  const uint64_t row_bytes = (uint64_t{picture.width} * picture.samples_per_pixel * picture.bits + 7) / 8;
  const uint32_t rows = std::min(picture.rows_per_strip, picture.height);
  const uint32_t strips = (picture.height + rows - 1) / rows;
  const std::vector<uint8_t> run = ZlibZeros(row_bytes * rows);
  HandTiff tiff;
  std::vector<uint32_t> offsets;
  for (uint32_t strip = 0; strip < strips; ++strip) {
    offsets.push_back(picture.shared && strip > 0 ? offsets.front() : tiff.Append(run));
  }
  const uint16_t spp = picture.samples_per_pixel;
  tiff.Entry(kImageWidth, HandTiff::kLong, 1, picture.width);
  tiff.Entry(kImageLength, HandTiff::kLong, 1, picture.height);
  tiff.Repeated(kBitsPerSample, HandTiff::kShort, spp, static_cast<uint32_t>(picture.bits));
  tiff.Entry(kCompression, HandTiff::kShort, 1, kDeflate);
  tiff.Entry(kPhotometric, HandTiff::kShort, 1, picture.photometric);
  tiff.Values(kStripOffsets, HandTiff::kLong, offsets);
  tiff.Entry(kOrientation, HandTiff::kShort, 1, picture.orientation);
  tiff.Entry(kSamplesPerPixel, HandTiff::kShort, 1, spp);
  tiff.Entry(kRowsPerStrip, HandTiff::kLong, 1, rows);
  tiff.Repeated(kStripByteCounts, HandTiff::kLong, strips, static_cast<uint32_t>(run.size()));
  tiff.Entry(kPlanarConfig, HandTiff::kShort, 1, 1);
  if (spp > colour) {
    std::vector<uint32_t> extra(spp - colour, 0);
    if (picture.alpha) extra.front() = 2;  // unassociated alpha
    tiff.Values(kExtraSamples, HandTiff::kShort, extra);
  }
  tiff.Repeated(kSampleFormat, HandTiff::kShort, spp, picture.sample_format);
  return tiff.Finish();
}

}  // namespace pic2bmp::test
