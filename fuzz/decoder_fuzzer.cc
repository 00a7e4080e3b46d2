// Opens the input as the program opens a picture, from its bytes, and
// decodes it both ways a decoder offers: rows to a sink, and, where the
// decoder has it, straight into a bitmap. Built once per format, named in
// PIC2BMP_FUZZ_FORMAT as the format table names it ("PNG", ...); inputs of
// other formats are refused, so each fuzzer keeps to its own decoder. The
// build's name for a format is the table's without spaces ("JPEG XL" is
// JPEGXL).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_limits.h"
#include "platform/bitmap.h"
#include "codecs/format_registry.h"

namespace pic2bmp {
namespace {

// Holds the decoder to its contract: every row once, in order. Each row is
// read whole, so that a row buffer too short shows under AddressSanitizer.
class CheckingSink : public RowSink {
 public:
  explicit CheckingSink(const ImageInfo& info) : info_(info) {}
  void Row(uint32_t y, const uint8_t* rgba) override {
    if (y != rows_ || y >= info_.height) std::abort();
    for (size_t i = 0; i < size_t{info_.width} * 4; ++i) sum_ += rgba[i];
    ++rows_;
  }
  uint32_t rows() const { return rows_; }
  uint64_t sum() const { return sum_; }

 private:
  const ImageInfo& info_;
  uint32_t rows_ = 0;
  uint64_t sum_ = 0;
};

volatile uint64_t pixel_sum;

bool IsFuzzedFormat(ImageFormat format) {
  std::string name = ImageFormatName(format);
  std::erase(name, ' ');
  return name == PIC2BMP_FUZZ_FORMAT;
}

}  // namespace
}  // namespace pic2bmp

// A format name the table does not know would refuse every input, and the
// run would still look fine: stop at once instead.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const pic2bmp::ImageFormat format : pic2bmp::ImageFormats()) {
    if (pic2bmp::IsFuzzedFormat(format)) return 0;
  }
  std::fprintf(stderr, "decoder fuzzer: the format table has no format named %s\n", PIC2BMP_FUZZ_FORMAT);
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pic2bmp;
  const std::span<const uint8_t> bytes(data, size);
  const auto format = DetectImageFormat(bytes);
  if (!format || !IsFuzzedFormat(*format)) return -1;
  MemorySource source(bytes);
  try {
    const auto decoder = OpenImageDecoder(source, kFuzzLimits);
    const ImageInfo& info = decoder->info();
    if (info.width == 0 || info.height == 0 || uint64_t{info.width} * info.height > kFuzzLimits.max_pixels) {
      std::abort();
    }
    CheckingSink sink(info);
    decoder->Decode(sink);
    if (sink.rows() != info.height) std::abort();
    pixel_sum = sink.sum();
  } catch (const DecodeError&) {
  }
  MemorySource again(bytes);
  try {
    const auto decoder = OpenImageDecoder(again, kFuzzLimits);
    Bitmap bitmap(static_cast<int32_t>(decoder->info().width), static_cast<int32_t>(decoder->info().height));
    if (decoder->DecodeInto(bitmap)) pixel_sum = bitmap.pixel_array()[0];
  } catch (const DecodeError&) {
  }
  return 0;
}
