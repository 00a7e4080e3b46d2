// The program's PNG decoder (ISA-L) against libspng's on the same bytes:
// aborts on any difference in what opening says, in the rows, or in the
// error and its message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_limits.h"
#include "platform/formats/png_decoder.h"
#include "platform/formats/png_isal_decoder.h"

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
  const Outcome ours = Run(data, size, OpenPngIsalDecoder);
  const Outcome theirs =
      Run(data, size, [](ByteSource& source, const DecodeLimits& limits) { return OpenPngDecoder(source, limits); });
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
