#pragma once

// The picture formats this program reads, one row each in the table of
// format_registry.cc: a format's name, its signature, which of the
// program's routes take it, where its decoder lives and how the usage text
// names it. The libraries the decoders are built with are listed in
// picture_libraries.txt beside it.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// Every format of the table, in its order.
std::span<const ImageFormat> ImageFormats();

// "PNG", "JPEG", ...
const char* ImageFormatName(ImageFormat format);

// The format a file's first bytes announce (at least 16 bytes are looked
// at when present), or none.
std::optional<ImageFormat> DetectImageFormat(std::span<const uint8_t> head);

// Opens a decoder on `source`, positioned at the start of the file, for the
// format its bytes announce. Throws DecodeError. The decoder reads from
// `source` while it lives, so `source` must outlive it.
std::unique_ptr<ImageDecoder> OpenImageDecoder(ByteSource& source, const DecodeLimits& limits);

// Whether the general picture loader of the JPG route (/fileJPG) reads the
// format. The rendering route (/filePNG) reads every format.
bool GeneralLoaderReads(ImageFormat format);

// The formats the general loader reads, as the usage text names them: the
// first, then the others in brackets ("JPG (or BMP, GIF)").
std::string GeneralLoaderFormatsInUsage();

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

inline bool LooksLikeBmp(std::span<const uint8_t> head) {
  // "BM" alone is too common a start; the size of the info header after
  // the 14-byte file header must follow, from the 12 of the oldest to a
  // bound no real one comes near.
  if (head.size() < 2 || head[0] != 'B' || head[1] != 'M') return false;
  if (head.size() < 18) return true;
  const uint32_t header_size = head[14] | head[15] << 8 | head[16] << 16 | static_cast<uint32_t>(head[17]) << 24;
  return header_size >= 12 && header_size <= 4096;
}

inline bool LooksLikeGif(std::span<const uint8_t> head) {
  return head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

inline bool LooksLikeTiff(std::span<const uint8_t> head) {
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (head.size() < 4) return false;
  const bool intel = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
  const bool motorola = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return intel || motorola;
}

inline bool LooksLikeJpegXl(std::span<const uint8_t> head) {
  // The bare codestream, or the container's signature box.
  static constexpr uint8_t kContainer[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', '\r', '\n', 0x87, '\n'};
  if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0x0A) return true;
  return head.size() >= sizeof kContainer && std::memcmp(head.data(), kContainer, sizeof kContainer) == 0;
}

// Each format's decoder, opened on a file of the format positioned at its
// start: each reads the header and checks it against the limits, and throws
// DecodeError. OpenImageDecoder opens the right one, and through its module
// in the Linux program for a decoder that has one.
using DecoderOpener = std::unique_ptr<ImageDecoder> (*)(ByteSource& source, const DecodeLimits& limits);

// PNG read through ISA-L's inflate, which is about half again as fast as
// zlib's. libspng (png/png_reading.h) still reads and checks the chunks
// before the image data, decodes interlaced pictures, and gives the answer
// (and the rest of the rows) for any file whose image data or later chunks
// are not plainly intact: whatever this decoder delivers is what libspng
// would.
std::unique_ptr<ImageDecoder> OpenPngDecoder(ByteSource& source, const DecodeLimits& limits);
std::unique_ptr<ImageDecoder> OpenJpegDecoder(ByteSource& source, const DecodeLimits& limits);
std::unique_ptr<ImageDecoder> OpenBmpDecoder(ByteSource& source, const DecodeLimits& limits);
std::unique_ptr<ImageDecoder> OpenGifDecoder(ByteSource& source, const DecodeLimits& limits);
std::unique_ptr<ImageDecoder> OpenTiffDecoder(ByteSource& source, const DecodeLimits& limits);
// JPEG XL through libjxl, its first frame as it is shown.
std::unique_ptr<ImageDecoder> OpenJpegXlDecoder(ByteSource& source, const DecodeLimits& limits);

// What the Linux program gets from a decoder module (libpic2bmp_tiff.so and
// the others), through the one entry the module exports, which the format's
// row names. A picture library costs every run that maps it the time to load
// and relocate it (libtiff pulls in eight codec libraries), so the program
// links none of them: only a run that meets a picture of the format loads
// its module. The module's code calls the program's own (the picture size
// check, the byte source), its symbols resolved against the executable that
// loads it: the two must come from the same build, which `version` is checked
// for on loading. Each decoder with a module defines its entry in its own
// file, beside its opener; elsewhere that decoder is linked in, and its entry
// goes unused.
struct DecoderModule {
  // The program's version the module was built with.
  const char* version;
  DecoderOpener open;
};

}  // namespace pic2bmp
