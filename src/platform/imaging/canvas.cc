#include "platform/imaging/canvas.h"

#include <cstring>

#include "platform/imaging/composite.h"
#include "platform/imaging/resample.h"

namespace pic2bmp {
namespace {

// Blends each decoded row straight into its canvas row: the image is never
// held whole.
class CompositeOnto : public RowSink {
 public:
  explicit CompositeOnto(Bitmap& canvas) : canvas_(canvas) {}
  void Row(uint32_t y, const uint8_t* rgba) override {
    CompositeRow(rgba, canvas_.row(static_cast<int32_t>(y)), static_cast<size_t>(canvas_.width()));
    canvas_.RowsFinal(static_cast<int32_t>(y), 1);
  }

 private:
  Bitmap& canvas_;
};

// The same for pixels that come in pieces of rows, in any order.
class CompositeScatteredOnto : public PixelSink {
 public:
  explicit CompositeScatteredOnto(Bitmap& canvas) : canvas_(canvas) {}
  void Pixels(uint32_t y, uint32_t first, uint32_t step, const uint8_t* rgba) override {
    uint8_t* bgr = canvas_.row(static_cast<int32_t>(y));
    const auto width = static_cast<uint32_t>(canvas_.width());
    if (first >= width) return;
    if (step == 1) {
      CompositeRow(rgba + size_t{first} * 4, bgr + size_t{first} * 3, width - first);
      return;
    }
    for (uint32_t x = first; x < width; x += step) CompositeRow(rgba + size_t{x} * 4, bgr + size_t{x} * 3, 1);
  }

 private:
  Bitmap& canvas_;
};

class CompositeResampledOnto : public PremultipliedRowSink {
 public:
  explicit CompositeResampledOnto(Bitmap& canvas) : canvas_(canvas) {}
  void Row(uint32_t y, const PremultipliedPixel* pixels) override {
    CompositePremultipliedRow(pixels, canvas_.row(static_cast<int32_t>(y)), static_cast<size_t>(canvas_.width()));
    canvas_.RowsFinal(static_cast<int32_t>(y), 1);
  }

 private:
  Bitmap& canvas_;
};

}  // namespace

Bitmap MakeFilledBitmap(int32_t width, int32_t height, Colour background) {
  if (width <= 0 || height <= 0) return Bitmap();
  Bitmap bitmap(width, height);
  const Rgb rgb = RgbOf(background);
  uint8_t* first = bitmap.row(0);
  for (int32_t x = 0; x < width; ++x) {
    first[3 * x] = rgb.b;
    first[3 * x + 1] = rgb.g;
    first[3 * x + 2] = rgb.r;
  }
  for (int32_t y = 1; y < height; ++y) std::memcpy(bitmap.row(y), first, static_cast<size_t>(width) * 3);
  return bitmap;
}

void DrawImage(ImageDecoder& image, Bitmap& canvas) {
  if (canvas.empty()) return;
  const auto width = static_cast<uint32_t>(canvas.width());
  const auto height = static_cast<uint32_t>(canvas.height());
  if (image.info().width == width && image.info().height == height) {
    // Opaque pixels replace the canvas's: nothing to blend.
    if (!image.info().has_alpha && image.DecodeInto(canvas)) return;
    CompositeScatteredOnto scattered(canvas);
    if (image.DecodeScattered(scattered)) return;
    CompositeOnto sink(canvas);
    image.Decode(sink);
    return;
  }
  CompositeResampledOnto composite(canvas);
  Resampler resampler(image.info().width, image.info().height, width, height, composite);
  image.Decode(resampler);
}

}  // namespace pic2bmp
