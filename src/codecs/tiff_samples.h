#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

namespace pic2bmp {

// How a TIFF stores its samples, as its directory says.
struct TiffSampleKind {
  int bits = 1;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t samples_per_pixel = 1;
  uint16_t compression = COMPRESSION_NONE;
  bool separate_planes = false;
};

// The kind as a reader is told it: "12-bit grey samples", "24-bit
// floating-point RGB samples", "JPEG-compressed 16-bit CMYK samples".
std::string TiffSampleKindName(const TiffSampleKind& kind);

// libtiff's RGBA reader converts integer samples of 1, 2, 4, 8 and 16 bits,
// though of these only 8 and 16 in RGB or in grey with alpha interleaved,
// and only 8 in CMYK; the put routines here convert the integers of every
// other depth up to 64 bits and floating point of 16, 32 and 64 bits, in
// grey, RGB or interleaved CMYK, with or without alpha, each sample scaled
// to 8 bits, floating point clamped to 0..1 first. Signed integers are taken
// as their bits, as libtiff's reader takes them.
bool TakenByLibtiffReader(const TiffSampleKind& kind);
bool TakenByOwnPut(const TiffSampleKind& kind);

// Sets `image` up as TIFFRGBAImageBegin would for a kind TakenByOwnPut:
// its put routine and what that reads of it. Nothing is allocated, so
// TIFFRGBAImageEnd is not called for it. `alpha` is the EXTRASAMPLE_ kind of
// the sample after the colour ones, 0 for none.
void SetUpOwnPut(TIFFRGBAImage& image, TIFF* tif, const TiffSampleKind& kind, uint16_t alpha);

}  // namespace pic2bmp
