#include "codecs/tiff_samples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace pic2bmp {
namespace {

// libtiff hands out samples of 16, 24, 32 and 64 bits in the host's byte
// order, and both systems this is built for are little-endian.
static_assert(std::endian::native == std::endian::little);

bool WholeBytes(int bits) { return bits == 16 || bits == 24 || bits == 32 || bits == 64; }

unsigned ColourSamples(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_RGB:
      return 3;
    case PHOTOMETRIC_SEPARATED:
      return 4;
    default:
      return 1;
  }
}

float HalfToFloat(uint16_t half) {
  const int exponent = half >> 10 & 0x1F, fraction = half & 0x3FF;
  float value = exponent == 0    ? std::ldexp(static_cast<float>(fraction), -24)
                : exponent == 31 ? (fraction ? NAN : INFINITY)
                                 : std::ldexp(static_cast<float>(fraction | 0x400), exponent - 25);
  return half & 0x8000 ? -value : value;
}

uint8_t Clamped(double value) {
  if (!(value > 0)) return 0;  // NaN too
  if (value >= 1) return 255;
  return static_cast<uint8_t>(std::lround(value * 255));
}

// Reads a row's samples one after another, each scaled to 8 bits.
class SampleReader {
 public:
  SampleReader(const uint8_t* row, int bits, uint16_t format) : next_(row), bits_(bits), format_(format) {}

  uint8_t Next() {
    const uint64_t value = WholeBytes(bits_) ? NextWhole() : NextPacked();
    if (format_ == SAMPLEFORMAT_IEEEFP) {
      if (bits_ == 16) return Clamped(HalfToFloat(static_cast<uint16_t>(value)));
      if (bits_ == 32) return Clamped(std::bit_cast<float>(static_cast<uint32_t>(value)));
      return Clamped(std::bit_cast<double>(value));
    }
    // Deeper than 32 bits, the bits below the top 32 do not change the
    // result by more than rounding.
    const int bits = bits_ > 32 ? 32 : bits_;
    const uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>(((value >> (bits_ - bits)) * 255 + top / 2) / top);
  }

  // Passes over `count` samples unread.
  void Skip(uint64_t count) {
    const uint64_t bits = uint64_t{static_cast<unsigned>(used_)} + count * static_cast<unsigned>(bits_);
    next_ += bits / 8;
    used_ = static_cast<int>(bits % 8);
  }

 private:
  uint64_t NextWhole() {
    uint64_t value = 0;
    std::memcpy(&value, next_, static_cast<size_t>(bits_ / 8));
    next_ += bits_ / 8;
    return value;
  }
  // Most significant bit first, across byte boundaries.
  uint64_t NextPacked() {
    uint64_t value = 0;
    for (int wanted = bits_; wanted > 0;) {
      const int left = 8 - used_;
      const int take = wanted < left ? wanted : left;
      const unsigned piece = (*next_ >> (left - take)) & ((1u << take) - 1);
      value = value << take | piece;
      wanted -= take;
      used_ += take;
      if (used_ == 8) {
        used_ = 0;
        ++next_;
      }
    }
    return value;
  }

  const uint8_t* next_;
  int bits_;
  uint16_t format_;
  int used_ = 0;  // bits of *next_ read already
};

// One pixel, from its samples as 8-bit values, as libtiff's put routines
// pack it.
uint32_t Pixel(const TIFFRGBAImage& image, const uint8_t* samples) {
  uint32_t red = samples[0], green = samples[0], blue = samples[0];
  if (image.photometric == PHOTOMETRIC_MINISWHITE) red = green = blue = 255u - samples[0];
  if (image.photometric == PHOTOMETRIC_RGB) green = samples[1], blue = samples[2];
  if (image.photometric == PHOTOMETRIC_SEPARATED) {
    // As libtiff converts 8-bit CMYK.
    const uint32_t black = 255u - samples[3];
    red = black * (255u - samples[0]) / 255u;
    green = black * (255u - samples[1]) / 255u;
    blue = black * (255u - samples[2]) / 255u;
  }
  const uint32_t alpha = image.alpha ? samples[ColourSamples(image.photometric)] : 255u;
  return red | green << 8 | blue << 16 | alpha << 24;
}

uint16_t Format(const TIFFRGBAImage& image) {
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(image.tif, TIFFTAG_SAMPLEFORMAT, &format);
  return format;
}

// libtiff's "put" contract: `w` x `h` pixels from `bytes` into `out`,
// skipping `from_skew` pixels of input and `to_skew` of output after each
// row. Rows of packed samples start on a byte.
void PutContig(TIFFRGBAImage* image, uint32_t* out, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t from_skew,
               int32_t to_skew, unsigned char* bytes) {
  const uint16_t format = Format(*image);
  // The colour and the alpha are converted; further samples, of which a
  // pixel may have thousands, are passed over.
  const unsigned per_pixel = image->samplesperpixel;
  const unsigned kept = std::min(per_pixel, ColourSamples(image->photometric) + (image->alpha ? 1u : 0u));
  const size_t row_bytes = (uint64_t{w + static_cast<uint32_t>(from_skew)} * per_pixel * image->bitspersample + 7) / 8;
  uint8_t samples[5];
  for (; h > 0; --h, bytes += row_bytes, out += to_skew) {
    SampleReader reader(bytes, image->bitspersample, format);
    for (uint32_t x = 0; x < w; ++x) {
      for (unsigned s = 0; s < kept; ++s) samples[s] = reader.Next();
      reader.Skip(per_pixel - kept);
      *out++ = Pixel(*image, samples);
    }
  }
}

// The same in separate planes, grey given as the same plane three times.
void PutSeparate(TIFFRGBAImage* image, uint32_t* out, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t from_skew,
                 int32_t to_skew, unsigned char* red, unsigned char* green, unsigned char* blue,
                 unsigned char* alpha) {
  const uint16_t format = Format(*image);
  const int bits = image->bitspersample;
  const size_t row_bytes = (uint64_t{w + static_cast<uint32_t>(from_skew)} * bits + 7) / 8;
  const bool grey = ColourSamples(image->photometric) == 1;
  for (size_t offset = 0; h > 0; --h, offset += row_bytes, out += to_skew) {
    SampleReader planes[4] = {{red + offset, bits, format},
                              {green + offset, bits, format},
                              {blue + offset, bits, format},
                              {alpha ? alpha + offset : red + offset, bits, format}};
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t samples[4];
      if (grey) {
        samples[0] = planes[0].Next();
        samples[1] = image->alpha ? planes[3].Next() : 255;
      } else {
        for (int s = 0; s < 3; ++s) samples[s] = planes[s].Next();
        samples[3] = image->alpha ? planes[3].Next() : 255;
      }
      *out++ = Pixel(*image, samples);
    }
  }
}

}  // namespace

std::string TiffSampleKindName(const TiffSampleKind& kind) {
  std::string name = kind.compression == COMPRESSION_JPEG || kind.compression == COMPRESSION_OJPEG
                         ? "JPEG-compressed "
                         : "";
  name += std::to_string(kind.bits) + "-bit ";
  if (kind.format == SAMPLEFORMAT_INT) name += "signed ";
  if (kind.format == SAMPLEFORMAT_IEEEFP) name += "floating-point ";
  if (kind.format == SAMPLEFORMAT_COMPLEXINT || kind.format == SAMPLEFORMAT_COMPLEXIEEEFP) name += "complex ";
  switch (kind.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      name += "grey";
      break;
    case PHOTOMETRIC_RGB:
      name += "RGB";
      break;
    case PHOTOMETRIC_PALETTE:
      name += "palette";
      break;
    case PHOTOMETRIC_SEPARATED:
      name += "CMYK";
      break;
    case PHOTOMETRIC_YCBCR:
      name += "YCbCr";
      break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      name += "Lab";
      break;
    default:
      name += "photometric " + std::to_string(kind.photometric);
  }
  return name + " samples" + (kind.separate_planes ? " in separate planes" : "");
}

bool TakenByLibtiffReader(const TiffSampleKind& kind) {
  const bool integer =
      kind.format == SAMPLEFORMAT_UINT || kind.format == SAMPLEFORMAT_INT || kind.format == SAMPLEFORMAT_VOID;
  const bool depth = kind.bits == 1 || kind.bits == 2 || kind.bits == 4 || kind.bits == 8 || kind.bits == 16;
  if (!integer || !depth) return false;
  switch (kind.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      // Interleaved with alpha, only 8 and 16 bits.
      return kind.bits >= 8 || kind.samples_per_pixel == 1 || kind.separate_planes;
    case PHOTOMETRIC_RGB:
      return kind.bits >= 8;
    case PHOTOMETRIC_SEPARATED:
      return kind.bits == 8;
    default:
      return true;
  }
}

bool TakenByOwnPut(const TiffSampleKind& kind) {
  if (kind.bits < 1 || kind.bits > 64 || TakenByLibtiffReader(kind)) return false;
  if (kind.compression == COMPRESSION_JPEG || kind.compression == COMPRESSION_OJPEG) return false;
  switch (kind.format) {
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_INT:
    case SAMPLEFORMAT_VOID:
      break;
    case SAMPLEFORMAT_IEEEFP:
      if (kind.bits != 16 && kind.bits != 32 && kind.bits != 64) return false;
      break;
    default:
      return false;
  }
  switch (kind.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
      return kind.samples_per_pixel >= ColourSamples(kind.photometric);
    case PHOTOMETRIC_SEPARATED:
      return kind.samples_per_pixel >= 4 && !kind.separate_planes;
    default:
      return false;
  }
}

void SetUpOwnPut(TIFFRGBAImage& image, TIFF* tif, const TiffSampleKind& kind, uint16_t alpha) {
  image.tif = tif;
  image.bitspersample = static_cast<uint16_t>(kind.bits);
  image.samplesperpixel = kind.samples_per_pixel;
  image.photometric = kind.photometric;
  image.isContig = !kind.separate_planes;
  // An alpha sample has to be there to be read.
  image.alpha = kind.samples_per_pixel > ColourSamples(kind.photometric) ? alpha : 0;
  if (kind.separate_planes) {
    image.put.separate = &PutSeparate;
  } else {
    image.put.contig = &PutContig;
  }
}

}  // namespace pic2bmp
