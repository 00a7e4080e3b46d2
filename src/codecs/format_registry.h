#pragma once

// The picture formats this program reads, one row each in the table of
// format_registry.cc: a format's name, its signature, which of the
// program's routes take it, where its decoder lives and how the usage text
// names it. The libraries the decoders are built with are listed in
// picture_libraries.txt beside it.

#include <algorithm>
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
// first, then the others in brackets ("JPG (or BMP, GIF, ...)").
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

// An icon (type 1) or a cursor (type 2): a directory of at least one
// entry, the first of which lies past the directory.
inline bool LooksLikeIconDirectory(std::span<const uint8_t> head, uint8_t type) {
  if (head.size() < 6 || head[0] != 0 || head[1] != 0 || head[2] != type || head[3] != 0) return false;
  const uint32_t count = head[4] | head[5] << 8;
  if (count == 0) return false;
  if (head.size() < 22) return true;
  const uint32_t size = head[14] | head[15] << 8 | head[16] << 16 | static_cast<uint32_t>(head[17]) << 24;
  const uint32_t offset = head[18] | head[19] << 8 | head[20] << 16 | static_cast<uint32_t>(head[21]) << 24;
  return size != 0 && offset >= 6 + 16 * count;
}
inline bool LooksLikeIco(std::span<const uint8_t> head) { return LooksLikeIconDirectory(head, 1); }
inline bool LooksLikeCur(std::span<const uint8_t> head) { return LooksLikeIconDirectory(head, 2); }
// Netpbm's P1 to P6 (PNM) and P7 (PAM): "P", the type's digit and white
// space.
inline bool LooksLikeNetpbm(std::span<const uint8_t> head, uint8_t first, uint8_t last) {
  if (head.size() < 3 || head[0] != 'P' || head[1] < first || head[1] > last) return false;
  const uint8_t c = head[2];
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
inline bool LooksLikePnm(std::span<const uint8_t> head) { return LooksLikeNetpbm(head, '1', '6'); }
inline bool LooksLikePam(std::span<const uint8_t> head) { return LooksLikeNetpbm(head, '7', '7'); }

inline bool LooksLikeQoi(std::span<const uint8_t> head) {
  return head.size() >= 4 && std::memcmp(head.data(), "qoif", 4) == 0;
}

// TGA has no signature: its 18-byte header is held to what a writer of the
// variants this program reads puts there. A colour map goes with the
// colour-mapped types; a picture of another type may carry one, unused, and
// without one the map fields are empty. The pixel depth is the type's,
// the alpha bits fit in the pixel (or map entry), the two bits the TGA 2.0
// descriptor reserves are clear and neither side is zero. Files of the
// formats that have a signature are taken by their rows first: TGA's row is
// the table's last.
inline bool LooksLikeTga(std::span<const uint8_t> head) {
  if (head.size() < 18) return false;
  const uint8_t map_type = head[1], image_type = head[2], map_bits = head[7], bits = head[16], descriptor = head[17];
  const unsigned map_first = head[3] | head[4] << 8, map_length = head[5] | head[6] << 8;
  const unsigned width = head[12] | head[13] << 8, height = head[14] | head[15] << 8;
  const unsigned alpha_bits = descriptor & 15;
  const bool colour_mapped = image_type == 1 || image_type == 9;
  const bool true_colour = image_type == 2 || image_type == 10;
  const bool grey = image_type == 3 || image_type == 11;
  if (!colour_mapped && !true_colour && !grey) return false;
  const bool map_entry_valid = map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32;
  if (map_type == 1) {
    if (!map_entry_valid || map_length == 0 || map_first + map_length > 65536) return false;
  } else if (map_type == 0) {
    if (colour_mapped || map_first != 0 || map_length != 0 || (map_bits != 0 && !map_entry_valid)) return false;
  } else {
    return false;
  }
  if (width == 0 || height == 0 || (descriptor & 0xC0) != 0) return false;
  if (colour_mapped || grey) {
    // The alpha of a colour-mapped pixel is its map entry's.
    const unsigned most_alpha = colour_mapped ? (map_bits == 32 ? 8 : map_bits == 16 ? 1 : 0) : 0;
    return bits == 8 && alpha_bits <= most_alpha;
  }
  switch (bits) {
    case 15:
    case 16:
      return alpha_bits <= 1;
    case 24:
      return alpha_bits == 0;
    case 32:
      return alpha_bits == 0 || alpha_bits == 8;
    default:
      return false;
  }
}

inline bool LooksLikeWebp(std::span<const uint8_t> head) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

inline bool LooksLikeJpeg2000(std::span<const uint8_t> head) {
  // The JP2 signature box, or a bare codestream's SOC and SIZ markers.
  static constexpr uint8_t kJp2[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static constexpr uint8_t kCodestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  return (head.size() >= sizeof kJp2 && std::memcmp(head.data(), kJp2, sizeof kJp2) == 0) ||
         (head.size() >= sizeof kCodestream && std::memcmp(head.data(), kCodestream, sizeof kCodestream) == 0);
}

// An ISO base media file whose `ftyp` box, first in the file, names "avif"
// (a picture) or "avis" (a sequence) among its brands: the major one, or
// the compatible ones that follow the minor version, as far as the bytes
// looked at go.
inline bool LooksLikeAvif(std::span<const uint8_t> head) {
  if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  const uint32_t box_size = uint32_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
  if (box_size < 16) return false;
  const size_t end = box_size < head.size() ? box_size : head.size();
  for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
    if (std::memcmp(head.data() + at, "avif", 4) == 0 || std::memcmp(head.data() + at, "avis", 4) == 0) return true;
  }
  return false;
}

inline bool LooksLikeHeic(std::span<const uint8_t> head) {
  // An ISO-BMFF ftyp box whose major or compatible brands, as far as the
  // head holds them, name a HEIF brand: HEVC images (heic heix heim heis),
  // sequences (hevc hevx hevm hevs) or any image (mif1 msf1). A file that is
  // AVIF as well has been taken by the AVIF row before.
  if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  const uint32_t box_size = uint32_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
  const size_t end = std::min<size_t>(head.size(), std::max<uint32_t>(box_size, 12));
  static constexpr char kBrands[][5] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"};
  // The major brand at 8, the minor version at 12, compatible brands from 16.
  for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
    for (const char* brand : kBrands) {
      if (std::memcmp(head.data() + at, brand, 4) == 0) return true;
    }
  }
  return false;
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
// Icons and cursors, either by one decoder: the largest entry, BMP or PNG.
std::unique_ptr<ImageDecoder> OpenIcoDecoder(ByteSource& source, const DecodeLimits& limits);
// PNM and PAM share one decoder, of Netpbm's formats.
std::unique_ptr<ImageDecoder> OpenPnmDecoder(ByteSource& source, const DecodeLimits& limits);
std::unique_ptr<ImageDecoder> OpenPamDecoder(ByteSource& source, const DecodeLimits& limits);
std::unique_ptr<ImageDecoder> OpenQoiDecoder(ByteSource& source, const DecodeLimits& limits);
std::unique_ptr<ImageDecoder> OpenTgaDecoder(ByteSource& source, const DecodeLimits& limits);
std::unique_ptr<ImageDecoder> OpenWebpDecoder(ByteSource& source, const DecodeLimits& limits);
std::unique_ptr<ImageDecoder> OpenJpeg2000Decoder(ByteSource& source, const DecodeLimits& limits);
std::unique_ptr<ImageDecoder> OpenAvifDecoder(ByteSource& source, const DecodeLimits& limits);
// HEIC and other HEVC-coded HEIF through libheif and libde265: the primary
// image, with its alpha, rotated, mirrored and cropped as it is shown.
std::unique_ptr<ImageDecoder> OpenHeicDecoder(ByteSource& source, const DecodeLimits& limits);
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
