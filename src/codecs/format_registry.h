#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// "PNG", "JPEG", ...
const char* ImageFormatName(ImageFormat format);

// The format a file's first bytes announce (at least 16 bytes are looked
// at when present), or none.
std::optional<ImageFormat> DetectImageFormat(std::span<const uint8_t> head);

// Opens a decoder on `source`, positioned at the start of the file, for the
// format its bytes announce. Throws DecodeError. The decoder reads from
// `source` while it lives, so `source` must outlive it.
std::unique_ptr<ImageDecoder> OpenImageDecoder(ByteSource& source, const DecodeLimits& limits);

// Each format's signature: whether a file's first bytes announce it. They
// are told apart from the decoders, so that the Linux program knows a JPEG,
// GIF or TIFF before it loads the module that reads one.

inline bool LooksLikePng(std::span<const uint8_t> head) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

inline bool LooksLikeJpeg(std::span<const uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

inline bool LooksLikeGif(std::span<const uint8_t> head) {
  return head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

inline bool LooksLikeBmp(std::span<const uint8_t> head) {
  // "BM" alone is too common a start; the size of the info header after
  // the 14-byte file header must follow, from the 12 of the oldest to a
  // bound no real one comes near.
  if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') return false;
  if (head.size() < 18) return true;
  const uint32_t header_size = head[14] | head[15] << 8 | head[16] << 16 | static_cast<uint32_t>(head[17]) << 24;
  return header_size >= 12 && header_size <= 4096;
}

inline bool LooksLikeTiff(std::span<const uint8_t> head) {
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (head.size() < 4) return false;
  const bool intel = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
  const bool motorola = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return intel || motorola;
}

}  // namespace pic2bmp
