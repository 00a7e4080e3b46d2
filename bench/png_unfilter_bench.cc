// PNG's row filters undone, per filter and pixel width, on rows of noise as
// wide as the large photo's (4000 pixels): what the PNG decoder spends after
// inflating.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "codecs/png/png_reading.h"

namespace pic2bmp {
namespace {

constexpr size_t kPixels = 4000;

void BM_UnfilterPngRow(benchmark::State& state) {
  const auto filter = static_cast<uint8_t>(state.range(0));
  const auto pixel_bytes = static_cast<unsigned>(state.range(1));
  const size_t bytes = kPixels * pixel_bytes;
  std::mt19937 random(7);
  std::vector<uint8_t> prior(bytes);
  std::vector<uint8_t> row(bytes);
  for (uint8_t& byte : prior) byte = static_cast<uint8_t>(random());
  for (uint8_t& byte : row) byte = static_cast<uint8_t>(random());
  for (auto _ : state) {
    // Unfiltering the same row again and again only changes its values.
    UnfilterPngRow(filter, row.data(), prior.data(), bytes, pixel_bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
// Sub, Up, Average, Paeth; RGB and RGBA at 8 bits, grey with alpha and
// 16-bit RGBA through the plain loops.
BENCHMARK(BM_UnfilterPngRow)->ArgsProduct({{1, 2, 3, 4}, {3, 4}})->Args({4, 2})->Args({4, 8});

}  // namespace
}  // namespace pic2bmp
