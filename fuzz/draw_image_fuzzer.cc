// Draws the input, a picture in any format, over a background colour into a
// canvas of another size, as the window draws a picture fitted to its box:
// decoding, resampling and compositing together. The canvas size comes from the input's last two
// bytes; most formats end in a trailer that the decoders do not need, so a
// picture with two bytes added is still the same picture.
#include <cstdint>

#include "fuzz_limits.h"
#include "codecs/format_registry.h"
#include "render/render_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pic2bmp;
  if (size < 2) return -1;
  const int32_t width = 1 + data[size - 2] % 64;
  const int32_t height = 1 + data[size - 1] % 64;
  MemorySource source({data, size});
  try {
    const auto decoder = OpenImageDecoder(source, kFuzzLimits);
    Canvas canvas = CreateCanvas(0x00336699, width, height);
    DrawImageOnCanvas(*decoder, canvas);
  } catch (const DecodeError&) {
  }
  return 0;
}
