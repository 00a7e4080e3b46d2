// Costs of the imaging steps every conversion runs, per megapixel and for a
// 4000 x 3000 picture.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/file_system.h"
#include "imaging/composite.h"
#include "imaging/picture_writer.h"
#include "imaging/resample.h"
#include "render/render_picture.h"
#include "support/pattern_bitmap.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

// Noise with every alpha, so that no fast path for opaque or clear pixels
// flatters the figures.
std::vector<uint8_t> NoiseRgba(size_t pixels) {
  std::mt19937 random(7);
  std::vector<uint8_t> rgba(4 * pixels);
  for (uint8_t& byte : rgba) byte = static_cast<uint8_t>(random());
  return rgba;
}

class NullSink : public PremultipliedRowSink {
 public:
  void Row(uint32_t, const PremultipliedPixel* pixels) override { benchmark::DoNotOptimize(pixels); }
};

void BM_CompositeRowPerMegapixel(benchmark::State& state) {
  const std::vector<uint8_t> rgba = NoiseRgba(1'000'000);
  std::vector<uint8_t> bgr(3'000'000, 128);
  for (auto _ : state) {
    CompositeRow(rgba.data(), bgr.data(), 1'000'000);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_CompositeRowPerMegapixel);

void BM_CompositePremultipliedRowPerMegapixel(benchmark::State& state) {
  std::vector<PremultipliedPixel> pixels(1'000'000);
  std::mt19937 random(7);
  for (auto& p : pixels) {
    p.a = static_cast<float>(random() % 256);
    p.r = p.g = p.b = p.a * 0.5f;
  }
  std::vector<uint8_t> bgr(3'000'000, 128);
  for (auto _ : state) {
    CompositePremultipliedRow(pixels.data(), bgr.data(), pixels.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_CompositePremultipliedRowPerMegapixel);

// Source width and height, target width and height. Items are source pixels.
void BM_Resample(benchmark::State& state) {
  const auto source_width = static_cast<uint32_t>(state.range(0));
  const auto source_height = static_cast<uint32_t>(state.range(1));
  const std::vector<uint8_t> rgba = NoiseRgba(static_cast<size_t>(source_width) * source_height);
  NullSink sink;
  for (auto _ : state) {
    Resampler resampler(source_width, source_height, static_cast<uint32_t>(state.range(2)),
                        static_cast<uint32_t>(state.range(3)), sink);
    for (uint32_t y = 0; y < source_height; ++y) resampler.Row(y, &rgba[4 * static_cast<size_t>(y) * source_width]);
  }
  state.SetItemsProcessed(state.iterations() * source_width * source_height);
}
BENCHMARK(BM_Resample)
    ->Args({kWidth, kHeight, 1000, 750})      // shrink by 4
    ->Args({kWidth, kHeight, 2000, 1500})     // shrink by 2
    ->Args({1000, 750, kWidth, kHeight})      // enlarge by 4
    ->Args({kWidth, kHeight, 3900, 3100})     // nearly the same size
    ->Unit(benchmark::kMillisecond);

// A decoder that hands out the same noise rows, so that only drawing is
// measured.
class NoiseDecoder : public ImageDecoder {
 public:
  NoiseDecoder(uint32_t width, uint32_t height)
      : info_{width, height, ImageFormat::kPng, true}, row_(NoiseRgba(width)) {}
  const ImageInfo& info() const override { return info_; }
  void Decode(RowSink& sink) override {
    for (uint32_t y = 0; y < info_.height; ++y) sink.Row(y, row_.data());
  }

 private:
  ImageInfo info_;
  std::vector<uint8_t> row_;
};

void BM_DrawImageOnCanvas4000x3000(benchmark::State& state) {
  const auto target_width = static_cast<int32_t>(state.range(0));
  const auto target_height = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    NoiseDecoder image(kWidth, kHeight);
    Canvas canvas = CreateCanvas(0x00FFFFFF, target_width, target_height);
    DrawImageOnCanvas(image, canvas);
    benchmark::DoNotOptimize(canvas.bitmap.pixel_array().data());
  }
}
BENCHMARK(BM_DrawImageOnCanvas4000x3000)->Args({kWidth, kHeight})->Args({800, 600})->Unit(benchmark::kMillisecond);

Picture Canvas4000x3000() { return MakePicture(test::MakeFilledBitmap(kWidth, kHeight, 0x00336699)); }

// Writing alone, into the page cache: a replacement file and its bytes, neither
// flushed nor put in place.
void BM_WriteBmp4000x3000(benchmark::State& state) {
  test::TempDir dir;
  const Picture picture = Canvas4000x3000();
  const Text target = TextFromBytes((dir / "out.bmp").string());
  const BmpHeader header = EncodeBmpHeader(*picture);
  for (auto _ : state) {
    std::unique_ptr<ReplacementFile> file = SystemFileSystem().StartReplacing(target);
    for (std::span<const uint8_t> bytes : {std::span<const uint8_t>(header), picture->pixel_array()}) {
      while (!bytes.empty()) bytes = bytes.subspan(file->Write(bytes));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(picture->pixel_array().size() + kBmpHeaderSize));
}
BENCHMARK(BM_WriteBmp4000x3000)->Unit(benchmark::kMillisecond);

// The whole save: replacement file, write, then in place of the old one.
void BM_SavePicture4000x3000(benchmark::State& state) {
  test::TempDir dir;
  const Picture picture = Canvas4000x3000();
  const Text target = TextFromBytes((dir / "tmpPic.bmp").string());
  for (auto _ : state) SavePicture(SystemFileSystem(), picture, target);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(picture->pixel_array().size() + kBmpHeaderSize));
}
BENCHMARK(BM_SavePicture4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pic2bmp
