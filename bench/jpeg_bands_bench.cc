// A sequential 4:2:0 JPEG of a photograph-like picture decoded into a bitmap
// from its bytes in memory, in bands on up to `threads` threads (1: one
// decompressor), by size: what says from which size the bands pay, and how
// many threads are worth starting. The picture has a restart marker at the
// start of every row of MCUs, where the bands start.
// The figure to read is ms_per_MP (which Google Benchmark prints with an
// "s" after it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "codecs/jpeg_bands.h"
#include "platform/bitmap.h"
#include "platform/byte_source.h"
#include "support/encode_jpeg.h"

namespace pic2bmp {
namespace {

// Smooth colour fields and a grain of a few levels, which the coder works
// on about as hard as on a photograph.
test::RgbaImage Photo(uint32_t width, uint32_t height) {
  uint64_t state = 20240607;
  return test::MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const auto grain = [&](int shift) { return static_cast<int>((state >> shift) & 0x1F) - 16; };
    const double u = double(x) / width, v = double(y) / height;
    const auto clamp = [](double c) { return static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c); };
    return test::Rgba{clamp(40 + 170 * u + 30 * std::sin(9.4 * v + 1.9 * u) + grain(33)),
                      clamp(60 + 120 * v + 40 * std::sin(12.6 * u * v) + grain(41)),
                      clamp(200 - 150 * u * v + 35 * std::cos(12.6 * u - 6.3 * v) + grain(49)), 255};
  });
}

// Width x height by megapixels (a tenth of one to twelve), 4:3.
std::pair<uint32_t, uint32_t> SizeOf(int64_t tenths_of_megapixels) {
  const double pixels = tenths_of_megapixels * 1e5;
  const auto height = static_cast<uint32_t>(std::sqrt(pixels * 3 / 4));
  return {height * 4 / 3, height};
}

const std::vector<uint8_t>& TheJpeg(int64_t tenths_of_megapixels) {
  static std::map<int64_t, std::vector<uint8_t>> made;
  auto& jpeg = made[tenths_of_megapixels];
  if (jpeg.empty()) {
    const auto [width, height] = SizeOf(tenths_of_megapixels);
    test::JpegOptions options{90, test::JpegSubsampling::k420};
    options.restart_interval = (width + 15) / 16;
    jpeg = test::EncodeJpeg(Photo(width, height), options);
  }
  return jpeg;
}

// Arguments: tenths of a megapixel, threads.
void BM_DecodeJpegInBands(benchmark::State& state) {
  const std::vector<uint8_t>& jpeg = TheJpeg(state.range(0));
  const auto [width, height] = SizeOf(state.range(0));
  JpegBandOptions bands;
  bands.bands = static_cast<int>(state.range(1));
  bands.smallest_pixels = 0;
  bands.pixels_a_band = 1;
  Bitmap bitmap(static_cast<int32_t>(width), static_cast<int32_t>(height));
  for (auto _ : state) {
    MemorySource source(jpeg);
    const auto decoder = OpenJpegDecoder(source, DecodeLimits{}, bands);
    decoder->DecodeInto(bitmap);
    benchmark::DoNotOptimize(bitmap.pixel_array().data());
  }
  const double megapixels = double(width) * height / 1e6;
  state.counters["ms_per_MP"] =
      benchmark::Counter(megapixels / 1e3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeJpegInBands)
    ->ArgNames({"tenths_MP", "threads"})
    ->ArgsProduct({{1, 2, 3, 6, 10, 20, 50, 120}, {1, 2, 4, 8, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace pic2bmp
