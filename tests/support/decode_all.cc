#include "support/decode_all.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/format_registry.h"

namespace pic2bmp {

void PrintTo(DecodeFailure reason, std::ostream* out) { *out << DecodeFailureName(reason); }

void PrintTo(const DecodeError& error, std::ostream* out) {
  *out << DecodeFailureName(error.reason()) << ": " << error.what();
}

}  // namespace pic2bmp

namespace pic2bmp::test {
namespace {

class GatheringSink : public RowSink {
 public:
  explicit GatheringSink(RgbaImage& image) : image_(image) {}
  void Row(uint32_t y, const uint8_t* rgba) override {
    if (y != next_)
      throw std::logic_error("row " + std::to_string(y) + " arrived, " + std::to_string(next_) + " expected");
    std::memcpy(image_.at(0, y), rgba, size_t{image_.width} * 4);
    ++next_;
  }
  uint32_t rows() const { return next_; }

 private:
  RgbaImage& image_;
  uint32_t next_ = 0;
};

class ScatteredSink : public PixelSink {
 public:
  explicit ScatteredSink(RgbaImage& image) : image_(image), seen_(size_t{image.width} * image.height) {}
  void Pixels(uint32_t y, uint32_t first, uint32_t step, const uint8_t* rgba) override {
    if (y >= image_.height || step == 0)
      throw std::logic_error("row " + std::to_string(y) + " or step " + std::to_string(step));
    for (uint32_t x = first; x < image_.width; x += step) {
      if (seen_[size_t{y} * image_.width + x]) {
        throw std::logic_error("pixel " + std::to_string(x) + "," + std::to_string(y) + " arrived twice");
      }
      seen_[size_t{y} * image_.width + x] = true;
      std::memcpy(image_.at(x, y), rgba + size_t{x} * 4, 4);
    }
  }

 private:
  RgbaImage& image_;
  std::vector<bool> seen_;
};

}  // namespace

std::optional<RgbaImage> DecodeAllScattered(ImageDecoder& decoder) {
  RgbaImage image(decoder.info().width, decoder.info().height);
  ScatteredSink sink(image);
  if (!decoder.DecodeScattered(sink)) return std::nullopt;
  return image;
}

RgbaImage DecodeAll(ImageDecoder& decoder) {
  RgbaImage image(decoder.info().width, decoder.info().height);
  GatheringSink sink(image);
  decoder.Decode(sink);
  if (sink.rows() != image.height) {
    throw std::logic_error(std::to_string(sink.rows()) + " of " + std::to_string(image.height) + " rows arrived");
  }
  return image;
}

RgbaImage DecodeBytes(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
  MemorySource source(bytes);
  const auto decoder = OpenImageDecoder(source, limits);
  return DecodeAll(*decoder);
}

std::optional<DecodeError> DecodeErrorOf(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
  try {
    DecodeBytes(bytes, limits);
    return std::nullopt;
  } catch (const DecodeError& error) {
    return error;
  }
}

std::optional<DecodeError> OpenErrorOf(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
  MemorySource source(bytes);
  try {
    OpenImageDecoder(source, limits);
    return std::nullopt;
  } catch (const DecodeError& error) {
    return error;
  }
}

}  // namespace pic2bmp::test
