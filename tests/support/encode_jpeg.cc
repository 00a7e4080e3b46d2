#include "support/encode_jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace pic2bmp::test {
namespace {

int Subsampling(const JpegOptions& options) {
  if (options.colour == JpegColour::kGrey) return TJSAMP_GRAY;
  switch (options.subsampling) {
    case JpegSubsampling::k444:
      return TJSAMP_444;
    case JpegSubsampling::k422:
      return TJSAMP_422;
    case JpegSubsampling::k420:
      return TJSAMP_420;
    case JpegSubsampling::k440:
      return TJSAMP_440;
    case JpegSubsampling::k411:
      return TJSAMP_411;
  }
  return TJSAMP_444;
}

struct HandleDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

std::vector<uint8_t> EncodeJpeg(const RgbaImage& image, const JpegOptions& options) {
  const bool cmyk = options.colour == JpegColour::kCmyk;
  std::vector<uint8_t> pixels;
  pixels.reserve(size_t{image.width} * image.height * 4);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const uint8_t r = image.rgba[i], g = image.rgba[i + 1], b = image.rgba[i + 2];
    if (!cmyk) {
      pixels.insert(pixels.end(), {r, g, b});
      continue;
    }
    // Inverted: 255 is no ink. With K' = max(r, g, b) and C' = r * 255 / K',
    // C' * K' / 255 gives r back.
    const unsigned k = std::max({r, g, b});
    auto ink = [k](unsigned c) { return static_cast<uint8_t>(k ? (c * 255 + k / 2) / k : 0); };
    pixels.insert(pixels.end(), {ink(r), ink(g), ink(b), static_cast<uint8_t>(k)});
  }

  std::unique_ptr<void, HandleDestroy> handle(tjInitCompress());
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int flags = options.progressive ? TJFLAG_PROGRESSIVE : 0;
  if (tjCompress2(handle.get(), pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                  cmyk ? TJPF_CMYK : TJPF_RGB, &jpeg, &size, Subsampling(options), options.quality, flags) != 0) {
    throw std::runtime_error(std::string("tjCompress2: ") + tjGetErrorStr2(handle.get()));
  }
  std::vector<uint8_t> out(jpeg, jpeg + size);
  tjFree(jpeg);
  return out;
}

}  // namespace pic2bmp::test
