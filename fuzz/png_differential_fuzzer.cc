// The program's PNG decoder (ISA-L), inflating in turn and ahead on a
// worker thread (whatever the picture's size), against libspng's on the
// same bytes: aborts on any difference in what opening says, in the rows,
// or in the error and its message; and between the two ways of inflating,
// on any difference in the rows delivered before an error too. Inputs whose last byte is odd have every chunk's
// CRC made right first, so that damage reaches the inflaters and the
// filters rather than stopping at the first CRC.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_limits.h"
#include "codecs/format_registry.h"
#include "codecs/png/png_reading.h"

namespace pic2bmp {
namespace {

struct Outcome {
  bool opened = false;
  ImageInfo info;
  std::vector<uint8_t> pixels;
  std::optional<DecodeFailure> failure;
  std::string message;
};

// Keeps every row, which must come once each, in order.
class KeepingSink : public RowSink {
 public:
  KeepingSink(const ImageInfo& info, std::vector<uint8_t>& pixels) : row_bytes_(size_t{info.width} * 4), pixels_(pixels) {}
  void Row(uint32_t y, const uint8_t* rgba) override {
    if (y != rows_++) std::abort();
    pixels_.insert(pixels_.end(), rgba, rgba + row_bytes_);
  }

 private:
  size_t row_bytes_;
  std::vector<uint8_t>& pixels_;
  uint32_t rows_ = 0;
};

uint32_t Crc32(const uint8_t* data, size_t size) {
  static const auto table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void RepairCrcs(std::vector<uint8_t>& png) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
    if (length > png.size() - at - 12) break;
    const uint32_t crc = Crc32(&png[at + 4], length + 4);
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + size_t{length};
  }
}

template <typename Open>
Outcome Run(const uint8_t* data, size_t size, Open open) {
  Outcome outcome;
  MemorySource source({data, size});
  try {
    const auto decoder = open(source, kFuzzLimits);
    outcome.opened = true;
    outcome.info = decoder->info();
    KeepingSink sink(outcome.info, outcome.pixels);
    decoder->Decode(sink);
  } catch (const DecodeError& error) {
    outcome.failure = error.reason();
    outcome.message = error.what();
  }
  return outcome;
}

}  // namespace
}  // namespace pic2bmp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pic2bmp;
  if (!LooksLikePng({data, size})) return -1;
  std::vector<uint8_t> repaired;
  if (data[size - 1] & 1) {
    repaired.assign(data, data + size);
    RepairCrcs(repaired);
    data = repaired.data();
  }
  const Outcome ours = Run(data, size, [](ByteSource& source, const DecodeLimits& limits) {
    return OpenPngDecoderInflating(source, limits, PngInflating::kInTurn);
  });
  const Outcome ahead = Run(data, size, [](ByteSource& source, const DecodeLimits& limits) {
    return OpenPngDecoderInflating(source, limits, PngInflating::kAhead);
  });
  if (ahead.failure != ours.failure || ahead.message != ours.message || ahead.pixels != ours.pixels) std::abort();
  const Outcome theirs =
      Run(data, size, [](ByteSource& source, const DecodeLimits& limits) { return OpenSpngDecoder(source, limits); });
  if (ours.opened != theirs.opened || ours.failure != theirs.failure || ours.message != theirs.message) std::abort();
  if (ours.opened && (ours.info.width != theirs.info.width || ours.info.height != theirs.info.height ||
                      ours.info.has_alpha != theirs.info.has_alpha)) {
    std::abort();
  }
  // Rows delivered before an error are to be thrown away: only a picture
  // that decodes must be the same.
  if (!ours.failure && ours.pixels != theirs.pixels) std::abort();
  return 0;
}
