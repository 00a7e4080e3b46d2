// A 4000 x 3000 photograph converted in-process: each decoder alone, then the
// whole route as the conversion run takes it (open, decode, composite, write,
// rename), for an RGBA PNG over white and a JPEG on the JPG route; and the
// PNG route over a sweep of sizes, from a logo to that photograph. The
// difference from bench/compare's whole-process times is start-up and exit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "codecs/format_registry.h"
#include "imaging/picture_writer.h"
#include "imaging/picture_loader.h"
#include "render/render_picture.h"
#include "support/encode_jpeg.h"
#include "support/encode_png.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// Smooth colour with a grain of a few levels, which keeps zlib and the JPEG
// coder as busy as a photograph does, and an alpha that fades from opaque in
// the middle to clear at the corners.
test::RgbaImage Photo(uint32_t width = kWidth, uint32_t height = kHeight) {
  std::mt19937 random(20240607);
  return test::MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    const double u = x / static_cast<double>(width);
    const double v = y / static_cast<double>(height);
    const uint32_t grain = random();
    const auto channel = [&](double base, int shift) {
      return static_cast<uint8_t>(std::clamp(base + static_cast<int>((grain >> shift) & 0x1F) - 16, 0.0, 255.0));
    };
    const double centre = std::hypot(u - 0.5, (v - 0.5) * 0.75) / std::hypot(0.5, 0.375);
    const auto alpha = static_cast<uint8_t>(255 * std::clamp((1.0 - centre) * 2.2, 0.0, 1.0));
    return test::Rgba{channel(40 + 170 * u, 0), channel(60 + 120 * v, 8), channel(200 - 150 * u * v, 16), alpha};
  });
}

// The two files, made once and kept on disk for every benchmark.
struct Inputs {
  test::TempDir folder;
  std::vector<uint8_t> png;
  std::vector<uint8_t> jpeg;
  Text png_path;
  Text jpeg_path;
  Text target;

  Inputs() {
    const test::RgbaImage photo = Photo();
    png = test::EncodePng(photo);
    jpeg = test::EncodeJpeg(photo, {90, test::JpegSubsampling::k420});
    test::WriteFile(folder / "photo.png", png);
    test::WriteFile(folder / "photo.jpg", jpeg);
    png_path = TextFromBytes((folder / "photo.png").string());
    jpeg_path = TextFromBytes((folder / "photo.jpg").string());
    target = TextFromBytes((folder / "tmpPic.bmp").string());
  }
};

const Inputs& TheInputs() {
  static const Inputs inputs;
  return inputs;
}

void PerMegapixel(benchmark::State& state) {
  state.counters["per_megapixel"] =
      benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

class NullSink : public RowSink {
 public:
  void Row(uint32_t, const uint8_t* rgba) override { benchmark::DoNotOptimize(rgba); }
};

// Decoding alone, from memory, into rows of RGBA as a composite receives them.
void BM_DecodeRows(benchmark::State& state, bool png) {
  const std::vector<uint8_t>& file = png ? TheInputs().png : TheInputs().jpeg;
  NullSink sink;
  for (auto _ : state) {
    MemorySource source(file);
    OpenImageDecoder(source, {})->Decode(sink);
  }
  PerMegapixel(state);
}
BENCHMARK_CAPTURE(BM_DecodeRows, png, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeRows, jpeg, false)->Unit(benchmark::kMillisecond);

// JPEG decoded straight into a bitmap, as the loader does; the bitmap is new
// each time, as it is in a conversion.
void BM_DecodeJpegIntoBitmap(benchmark::State& state) {
  for (auto _ : state) {
    MemorySource source(TheInputs().jpeg);
    Bitmap bitmap(kWidth, kHeight);
    OpenImageDecoder(source, {})->DecodeInto(bitmap);
    benchmark::DoNotOptimize(bitmap.pixel_array().data());
  }
  PerMegapixel(state);
}
BENCHMARK(BM_DecodeJpegIntoBitmap)->Unit(benchmark::kMillisecond);

// The PNG route: the file rendered over white at its own size, then saved.
void BM_ConvertPng(benchmark::State& state) {
  const Inputs& inputs = TheInputs();
  for (auto _ : state) {
    int32_t width = -1;
    int32_t height = -1;
    SavePicture(SystemFileSystem(), RenderPicture(SystemFileSystem(), inputs.png_path, width, height, 0x00FFFFFF), inputs.target);
  }
  PerMegapixel(state);
}
BENCHMARK(BM_ConvertPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The JPG route: the general loader, then the save.
void BM_ConvertJpeg(benchmark::State& state) {
  const Inputs& inputs = TheInputs();
  for (auto _ : state) SavePicture(SystemFileSystem(), LoadPicture(SystemFileSystem(), inputs.jpeg_path), inputs.target);
  PerMegapixel(state);
}
BENCHMARK(BM_ConvertJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG route as the start-up run takes it: the bitmap written ahead into
// its file while it is drawn, the save only completing it.
void ConvertPngWrittenAhead(const Text& png_path, const Text& target) {
  BmpFileAhead written_ahead(SystemFileSystem(), target);
  int32_t width = -1;
  int32_t height = -1;
  SavePicture(SystemFileSystem(),
              RenderPicture(SystemFileSystem(), png_path, width, height, 0x00FFFFFF, &written_ahead), target,
              &written_ahead);
}

void BM_ConvertPngWrittenAhead(benchmark::State& state) {
  const Inputs& inputs = TheInputs();
  for (auto _ : state) ConvertPngWrittenAhead(inputs.png_path, inputs.target);
  PerMegapixel(state);
}
BENCHMARK(BM_ConvertPngWrittenAhead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertJpegWrittenAhead(benchmark::State& state) {
  const Inputs& inputs = TheInputs();
  for (auto _ : state) {
    BmpFileAhead written_ahead(SystemFileSystem(), inputs.target);
    SavePicture(SystemFileSystem(), LoadPicture(SystemFileSystem(), inputs.jpeg_path, {}, &written_ahead),
                inputs.target, &written_ahead);
  }
  PerMegapixel(state);
}
BENCHMARK(BM_ConvertJpegWrittenAhead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a conversion: the PNG file read, and a finished bitmap of
// the picture's size saved over the last one (written, flushed, renamed).
void BM_FloorReadPngFile(benchmark::State& state) {
  const Inputs& inputs = TheInputs();
  std::vector<uint8_t> bytes(inputs.png.size());
  for (auto _ : state) {
    std::unique_ptr<ByteSource> file = SystemFileSystem().OpenForReading(inputs.png_path);
    benchmark::DoNotOptimize(file->Read(bytes.data(), bytes.size()));
  }
}
BENCHMARK(BM_FloorReadPngFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorSaveBitmap(benchmark::State& state) {
  const Inputs& inputs = TheInputs();
  Bitmap bitmap(kWidth, kHeight);
  std::fill(bitmap.pixel_array().begin(), bitmap.pixel_array().end(), uint8_t{0x5A});
  const Picture picture = MakePicture(std::move(bitmap));
  for (auto _ : state) SavePicture(SystemFileSystem(), picture, inputs.target);
}
BENCHMARK(BM_FloorSaveBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG route at one size: its photograph in a folder of its own, where
// each conversion replaces the last one's bitmap, as a calling program's
// repeated conversions do.
struct SizedInput {
  test::TempDir folder;
  Text png_path;
  Text target;

  SizedInput(uint32_t width, uint32_t height) {
    test::WriteFile(folder / "photo.png", test::EncodePng(Photo(width, height)));
    png_path = TextFromBytes((folder / "photo.png").string());
    target = TextFromBytes((folder / "tmpPic.bmp").string());
  }
};

const SizedInput& SizedInputOf(uint32_t width, uint32_t height) {
  static std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<SizedInput>> inputs;
  std::unique_ptr<SizedInput>& input = inputs[{width, height}];
  if (!input) input = std::make_unique<SizedInput>(width, height);
  return *input;
}

// The whole PNG conversion as the start-up run takes it, from a logo's size
// to a photograph's: per megapixel, so that a size where the way the bitmap
// is written changes shows as a step.
void BM_ConvertPngBySize(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  const SizedInput& input = SizedInputOf(width, height);
  for (auto _ : state) ConvertPngWrittenAhead(input.png_path, input.target);
  state.counters["per_megapixel"] = benchmark::Counter(
      width * height / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bitmap_KiB"] = static_cast<double>(Bitmap::StrideFor(static_cast<int32_t>(width)) * height) / 1024;
}
// Squares from a logo to a large photograph, and the two whose bitmaps fall
// just short of and just past the smallest written ahead, where a step would
// show; then the photograph itself.
void SweepSizes(benchmark::internal::Benchmark* benchmark) {
  std::vector<int> sides = {256, 512, 800, 1024, 1150, 1200, 1600, 2048};
  int past = 1;
  while (Bitmap::StrideFor(past) * static_cast<size_t>(past) < kSmallestWrittenAhead) ++past;
  sides.push_back(past - 1);
  sides.push_back(past);
  std::sort(sides.begin(), sides.end());
  for (const int side : sides) benchmark->Args({side, side});
  benchmark->Args({kWidth, kHeight});
}
BENCHMARK(BM_ConvertPngBySize)->Apply(SweepSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pic2bmp
