// The large photo PNG decoded whole, rows to a sink that keeps nothing, by
// the program's decoder (ISA-L) and by libspng's, from its bytes in memory:
// the decoders alone, without the file, the composite or the bitmap. The
// picture is bench/compare's, build/bench-inputs/photo-png/photo.png
// (PIC2BMP_BENCH_PNG names another).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "codecs/png/png_reading.h"
#include "codecs/format_registry.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

class NullSink : public RowSink {
 public:
  void Row(uint32_t, const uint8_t* rgba) override { benchmark::DoNotOptimize(rgba); }
};

const std::vector<uint8_t>& ThePicture() {
  static const std::vector<uint8_t> bytes = [] {
    const char* named = std::getenv("PIC2BMP_BENCH_PNG");
    const std::filesystem::path path = named ? named : "build/bench-inputs/photo-png/photo.png";
    return std::filesystem::exists(path) ? test::ReadFile(path) : std::vector<uint8_t>();
  }();
  return bytes;
}

template <typename Open>
void RunDecode(benchmark::State& state, Open open) {
  const std::vector<uint8_t>& bytes = ThePicture();
  if (bytes.empty()) {
    state.SkipWithError("no picture: run bench/compare once, or set PIC2BMP_BENCH_PNG");
    return;
  }
  uint64_t pixels = 0;
  for (auto _ : state) {
    MemorySource source(bytes);
    const auto decoder = open(source, DecodeLimits{});
    NullSink sink;
    decoder->Decode(sink);
    pixels += uint64_t{decoder->info().width} * decoder->info().height;
  }
  state.SetItemsProcessed(static_cast<int64_t>(pixels));
}

void BM_DecodePngIsal(benchmark::State& state) { RunDecode(state, OpenPngDecoder); }
BENCHMARK(BM_DecodePngIsal)->Unit(benchmark::kMillisecond);

void BM_DecodePngLibspng(benchmark::State& state) {
  RunDecode(state, [](ByteSource& source, const DecodeLimits& limits) { return OpenSpngDecoder(source, limits); });
}
BENCHMARK(BM_DecodePngLibspng)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pic2bmp
