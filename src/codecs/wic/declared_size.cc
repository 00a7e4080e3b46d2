#include "codecs/wic/declared_size.h"

#include <cstring>

#include "codecs/picture_size.h"

namespace pic2bmp {
namespace {

uint32_t BigEndian32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}
uint16_t BigEndian16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }
uint16_t LittleEndian16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// A zero side is left to the decoder: a GIF's screen may be 0 x 0, and a
// JPEG may give its height after the data.
void RefuseOverLimit(const char* format, uint64_t width, uint64_t height, const DecodeLimits& limits) {
  if (width * height > limits.max_pixels) CheckPictureSize(format, width, height, limits);
}

void CheckPng(std::span<const uint8_t> file, const DecodeLimits& limits) {
  // The signature, then the IHDR chunk's length and type, width and height.
  static constexpr uint8_t kHead[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (file.size() < sizeof kHead + 8 || std::memcmp(file.data(), kHead, sizeof kHead) != 0) return;
  CheckPictureSize("PNG", BigEndian32(file.data() + 16), BigEndian32(file.data() + 20), limits);
}

// The size is in the first start-of-frame segment; the segments before it
// are skipped by their lengths.
void CheckJpeg(std::span<const uint8_t> file, const DecodeLimits& limits) {
  if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) return;
  size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    if (marker == 0xFF) {  // fill
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no segment follows
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return;  // the end, or data before any frame
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Length, precision, height, width.
      if (at + 9 > file.size()) return;
      RefuseOverLimit("JPEG", BigEndian16(&file[at + 7]), BigEndian16(&file[at + 5]), limits);
      return;
    }
    at += 2 + BigEndian16(&file[at + 2]);
  }
}

// The logical screen and every image in the file, since every one is
// decoded on opening.
void CheckGif(std::span<const uint8_t> file, const DecodeLimits& limits) {
  if (file.size() < 13 || (std::memcmp(file.data(), "GIF87a", 6) != 0 && std::memcmp(file.data(), "GIF89a", 6) != 0)) {
    return;
  }
  RefuseOverLimit("GIF", LittleEndian16(&file[6]), LittleEndian16(&file[8]), limits);
  const auto table_size = [](uint8_t flags) -> size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
  size_t at = 13 + table_size(file[10]);
  // Data sub-blocks, each led by its length, up to an empty one.
  const auto skip_blocks = [&] {
    while (at < file.size() && file[at] != 0) at += 1 + file[at];
    ++at;
  };
  while (at < file.size()) {
    if (file[at] == 0x21) {  // an extension: its label, then its blocks
      at += 2;
      skip_blocks();
    } else if (file[at] == 0x2C) {  // an image: its descriptor, colours, code size, then its blocks
      if (at + 10 > file.size()) return;
      RefuseOverLimit("GIF", LittleEndian16(&file[at + 5]), LittleEndian16(&file[at + 7]), limits);
      at += 10 + table_size(file[at + 9]) + 1;
      skip_blocks();
    } else {
      return;  // the trailer, or something the decoder will refuse
    }
  }
}

}  // namespace

void CheckDeclaredSize(std::span<const uint8_t> file, const DecodeLimits& limits) {
  CheckPng(file, limits);
  CheckJpeg(file, limits);
  CheckGif(file, limits);
}

}  // namespace pic2bmp
