// QOI, the "Quite OK Image" format, read by our own code: a 14-byte header
// ("qoif", width and height most significant byte first, channels,
// colour space), a stream of byte-aligned codes, each giving one pixel from
// the one before it or a run of it, and an end marker of seven 0s and a 1.
// The colour space byte only says how the colours were meant and changes no
// pixel.
#include "codecs/byte_stream.h"
#include "codecs/format_registry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace pic2bmp {
namespace {

constexpr size_t kHeaderSize = 14;
constexpr uint8_t kEndMarker[8] = {0, 0, 0, 0, 0, 0, 0, 1};
// A byte of codes gives at most this many pixels: a run of 62.
constexpr uint64_t kMostPixelsAByte = 62;

constexpr uint8_t kOpRgb = 0xFE, kOpRgba = 0xFF;
// The two-bit codes; the rest is a run.
constexpr uint8_t kOpIndex = 0x00, kOpDiff = 0x40, kOpLuma = 0x80;

[[noreturn]] void Fail(DecodeFailure reason, const std::string& what) { throw DecodeError(reason, "QOI " + what); }

class QoiDecoder : public ImageDecoder {
 public:
  QoiDecoder(ByteSource& source, const DecodeLimits& limits) : source_(source), limits_(limits) {
    uint8_t header[kHeaderSize];
    if (source_.Read(header, sizeof header) != sizeof header) Ended("header");
    if (std::memcmp(header, "qoif", 4) != 0) Fail(DecodeFailure::kCorrupt, "corrupt: no qoif signature");
    const uint32_t width = Be32(header + 4), height = Be32(header + 8);
    channels_ = header[12];
    if (channels_ != 3 && channels_ != 4)
      Fail(DecodeFailure::kCorrupt, "corrupt: " + std::to_string(channels_) + " channels, not 3 or 4");
    CheckPictureSize("QOI", width, height, limits);
    // The codes give each pixel once, at most 62 to a byte, before the end
    // marker: a picture the file cannot hold is refused before any memory
    // is taken for it.
    const uint64_t pixels = uint64_t{width} * height;
    const uint64_t needed = (pixels + kMostPixelsAByte - 1) / kMostPixelsAByte + sizeof kEndMarker;
    const uint64_t held = source_.Size() - std::min<uint64_t>(source_.Size(), kHeaderSize);
    if (needed > held) {
      Fail(DecodeFailure::kTruncated, "truncated: " + std::to_string(pixels) + " pixels need at least " +
                                          std::to_string(needed) + " bytes, the file holds " + std::to_string(held));
    }
    info_ = {width, height, ImageFormat::kQoi, channels_ == 4};
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    const uint32_t width = info_.width;
    CheckRowFits("QOI", width, uint64_t{width} * 4, limits_);
    std::vector<uint8_t> row(size_t{width} * 4);
    std::array<std::array<uint8_t, 4>, 64> seen{};
    std::array<uint8_t, 4> pixel = {0, 0, 0, 255};
    uint32_t run = 0;
    for (uint32_t y = 0; y < info_.height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        if (run > 0) {
          --run;
        } else {
          const uint8_t code = Next();
          if (code == kOpRgb) {
            pixel[0] = Next();
            pixel[1] = Next();
            pixel[2] = Next();
          } else if (code == kOpRgba) {
            pixel[0] = Next();
            pixel[1] = Next();
            pixel[2] = Next();
            pixel[3] = Next();
          } else if ((code & 0xC0) == kOpIndex) {
            pixel = seen[code];
          } else if ((code & 0xC0) == kOpDiff) {
            pixel[0] = static_cast<uint8_t>(pixel[0] + ((code >> 4) & 3) - 2);
            pixel[1] = static_cast<uint8_t>(pixel[1] + ((code >> 2) & 3) - 2);
            pixel[2] = static_cast<uint8_t>(pixel[2] + (code & 3) - 2);
          } else if ((code & 0xC0) == kOpLuma) {
            const int green = (code & 0x3F) - 32;
            const uint8_t next = Next();
            pixel[0] = static_cast<uint8_t>(pixel[0] + green - 8 + (next >> 4));
            pixel[1] = static_cast<uint8_t>(pixel[1] + green);
            pixel[2] = static_cast<uint8_t>(pixel[2] + green - 8 + (next & 15));
          } else {  // kOpRun: this pixel and up to 61 more
            run = code & 0x3F;
          }
          seen[(pixel[0] * 3 + pixel[1] * 5 + pixel[2] * 7 + pixel[3] * 11) % 64] = pixel;
        }
        uint8_t* out = row.data() + size_t{x} * 4;
        std::copy(pixel.begin(), pixel.end(), out);
        if (channels_ == 3) out[3] = 255;
      }
      sink.Row(y, row.data());
    }
    // A run left over runs past the picture's end: the data is not what
    // its header says.
    if (run > 0) Fail(DecodeFailure::kCorrupt, "corrupt: a run goes on past the last pixel");
    uint8_t marker[sizeof kEndMarker];
    for (uint8_t& byte : marker) byte = Next();
    if (std::memcmp(marker, kEndMarker, sizeof marker) != 0)
      Fail(DecodeFailure::kCorrupt, "corrupt: no end marker after the last pixel");
  }

 private:
  static uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  }

  [[noreturn]] void Ended(const char* where) {
    if (!source_.error().empty()) Fail(DecodeFailure::kReadError, "unreadable: " + source_.error());
    Fail(DecodeFailure::kTruncated, std::string("truncated: the file ends in its ") + where);
  }

  uint8_t Next() {
    uint8_t byte;
    if (!stream_.Next(byte)) Ended("pixels");
    return byte;
  }

  ByteSource& source_;
  const DecodeLimits limits_;
  uint8_t channels_ = 0;
  ImageInfo info_;
  // The codes after the header.
  ByteStream stream_{source_};
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenQoiDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<QoiDecoder>(source, limits);
}

}  // namespace pic2bmp
