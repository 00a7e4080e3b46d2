// The large photo PNG decoded whole, rows to a sink that keeps nothing, by
// the program's decoder (ISA-L) and by libspng's, from its bytes in memory:
// the decoders alone, without the file, the composite or the bitmap. The
// picture is bench/compare's, build/bench-inputs/photo-png/photo.png
// (PIC2BMP_BENCH_PNG names another).
//
// And a sweep over the picture's size, inflating in turn against inflating
// ahead on a worker thread, rows blended over white into a 24-bit row as
// the program does: items per second is pixels, so where the two lines
// cross is where the decoder starts inflating ahead
// (kInflateAheadFromPixels).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <filesystem>
#include <vector>

#include "codecs/png/png_reading.h"
#include "codecs/format_registry.h"
#include "support/encode_png.h"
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

// Straight RGBA over white into 24-bit BGR, roughly the program's blend.
class BlendingSink : public RowSink {
 public:
  explicit BlendingSink(uint32_t width) : bgr_(size_t{width} * 3) {}
  void Row(uint32_t, const uint8_t* rgba) override {
    for (size_t x = 0; x < bgr_.size() / 3; ++x) {
      const unsigned alpha = rgba[x * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        bgr_[x * 3 + 2 - c] = static_cast<uint8_t>((rgba[x * 4 + c] * alpha + 255 * (255 - alpha) + 127) / 255);
      }
    }
    benchmark::DoNotOptimize(bgr_.data());
  }

 private:
  std::vector<uint8_t> bgr_;
};

// A square RGBA picture of `side` pixels, with the photo's kind of grain.
const std::vector<uint8_t>& SquarePicture(uint32_t side) {
  static std::map<uint32_t, std::vector<uint8_t>> made;
  auto& bytes = made[side];
  if (bytes.empty()) {
    uint64_t state = side;
    bytes = test::EncodePng(test::MakeImage(side, side, [&](uint32_t x, uint32_t y) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      const auto grain = static_cast<int>(state >> 61);
      return test::Rgba{static_cast<uint8_t>(x * 255 / side + grain), static_cast<uint8_t>(y * 255 / side + grain),
                        static_cast<uint8_t>((x + y) * 127 / side + grain), static_cast<uint8_t>(255 - y * 255 / side)};
    }));
  }
  return bytes;
}

void RunSweep(benchmark::State& state, PngInflating inflating) {
  const auto side = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t>& bytes = SquarePicture(side);
  for (auto _ : state) {
    MemorySource source(bytes);
    const auto decoder = OpenPngDecoderInflating(source, DecodeLimits{}, inflating);
    BlendingSink sink(side);
    decoder->Decode(sink);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * side * side);
}

void BM_SweepInTurn(benchmark::State& state) { RunSweep(state, PngInflating::kInTurn); }
void BM_SweepAhead(benchmark::State& state) { RunSweep(state, PngInflating::kAhead); }
BENCHMARK(BM_SweepInTurn)->Arg(256)->Arg(384)->Arg(512)->Arg(640)->Arg(768)->Arg(1024)->Arg(2048)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepAhead)->Arg(256)->Arg(384)->Arg(512)->Arg(640)->Arg(768)->Arg(1024)->Arg(2048)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pic2bmp
