#include "support/stored_png.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace pic2bmp::test {
namespace {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Put32(png, Crc32(png.data() + start, png.size() - start));
}

std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  do {
    const size_t size = std::min<size_t>(65535, data.size() - at);
    const bool last = at + size == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(size));
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.push_back(static_cast<uint8_t>(~size));
    out.push_back(static_cast<uint8_t>(~size >> 8));
    out.insert(out.end(), data.begin() + at, data.begin() + at + size);
    at += size;
  } while (at < data.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  Put32(out, (b << 16) | a);
  return out;
}

}  // namespace

std::vector<uint8_t> StoredPng(const PngLayout& layout) {
  static const unsigned kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  const size_t row_bytes = (size_t{layout.width} * kChannels[layout.colour_type] * layout.bit_depth + 7) / 8;
  std::vector<uint8_t> filtered;
  for (size_t y = 0; y < layout.height && (y + 1) * row_bytes <= layout.rows.size(); ++y) {
    filtered.push_back(0);  // filter: none
    const auto row = layout.rows.begin() + static_cast<ptrdiff_t>(y * row_bytes);
    filtered.insert(filtered.end(), row, row + static_cast<ptrdiff_t>(row_bytes));
  }
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, layout.width);
  Put32(header, layout.height);
  header.insert(header.end(), {layout.bit_depth, layout.colour_type, 0, 0, 0});
  Chunk(png, "IHDR", header);
  if (!layout.palette.empty()) Chunk(png, "PLTE", layout.palette);
  if (!layout.transparency.empty()) Chunk(png, "tRNS", layout.transparency);
  Chunk(png, "IDAT", StoredZlib(filtered));
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace pic2bmp::test
