#include "render/draw_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/composite.h"
#include "imaging/resample.h"

namespace pic2bmp {
namespace {

// What a row holds before the image is blended into it: what the canvas
// held already, or, for a canvas still to be filled, the background, which is
// then written into each row only as the row arrives, while it is in the
// cache, and never for a picture refused before its first row. The
// background is kept as a strip of a few thousand pixels, laid down along the
// row piece by piece: a row as wide as the canvas would be working memory in
// proportion to the width, and a picture one pixel high may be hundreds of
// millions of pixels wide. And whom to tell of the rows drawn for good, if
// anyone.
class RowUnder {
 public:
  explicit RowUnder(Bitmap& canvas) : canvas_(canvas) {}
  RowUnder(Bitmap& canvas, Colour background, FinalRowSink* final_rows)
      : canvas_(canvas), background_(StripOf(canvas.width(), background)), final_rows_(final_rows) {}

  uint8_t* Ready(uint32_t y) {
    uint8_t* row = canvas_.row(static_cast<int32_t>(y));
    ForEachPiece([&](size_t x, size_t count) { std::memcpy(row + 3 * x, background_.data(), 3 * count); });
    return row;
  }
  // Blends a whole row of the image into row y over what lies under it: the
  // background, not copied first, or the row itself.
  void BlendRow(uint32_t y, const uint8_t* rgba) {
    uint8_t* row = canvas_.row(static_cast<int32_t>(y));
    const auto width = static_cast<size_t>(canvas_.width());
    if (background_.empty()) {
      CompositeRowOver(rgba, row, row, width);
      return;
    }
    ForEachPiece(
        [&](size_t x, size_t count) { CompositeRowOver(rgba + 4 * x, background_.data(), row + 3 * x, count); });
  }
  // Fills the whole canvas at once, for pixels that come in any order; once.
  void FillAll() {
    if (background_.empty()) return;
    for (int32_t y = 0; y < canvas_.height(); ++y) Ready(static_cast<uint32_t>(y));
    background_ = {};
  }
  void Final(uint32_t y) const {
    if (final_rows_) final_rows_->RowsFinal(static_cast<int32_t>(y), 1);
  }
  Bitmap& canvas() { return canvas_; }
  FinalRowSink* final_rows() const { return final_rows_; }

 private:
  // A multiple of the eight pixels the vector blend takes at once.
  static constexpr size_t kStripPixels = 4096;

  static std::vector<uint8_t> StripOf(int32_t width, Colour background) {
    const Rgb rgb = RgbOf(background);
    std::vector<uint8_t> strip(3 * std::min(static_cast<size_t>(width), kStripPixels));
    for (size_t i = 0; i < strip.size(); i += 3) {
      strip[i] = rgb.b;
      strip[i + 1] = rgb.g;
      strip[i + 2] = rgb.r;
    }
    return strip;
  }

  // Calls `piece(x, count)` for the row's pixels in pieces no longer than
  // the background strip; none when there is no background to lay down.
  template <typename Piece>
  void ForEachPiece(Piece piece) const {
    const size_t width = background_.empty() ? 0 : static_cast<size_t>(canvas_.width());
    for (size_t x = 0; x < width; x += kStripPixels) piece(x, std::min(kStripPixels, width - x));
  }

  Bitmap& canvas_;
  std::vector<uint8_t> background_;  // a strip of it, or empty: the canvas holds what is under
  FinalRowSink* final_rows_ = nullptr;
};

// Blends each decoded row straight into its canvas row: the image is never
// held whole.
class CompositeOnto : public RowSink {
 public:
  explicit CompositeOnto(RowUnder& under) : under_(under) {}
  void Row(uint32_t y, const uint8_t* rgba) override {
    under_.BlendRow(y, rgba);
    under_.Final(y);
  }

 private:
  RowUnder& under_;
};

// The same for pixels that come in pieces of rows, in any order: the canvas
// is filled when the first of them is ready.
class CompositeScatteredOnto : public PixelSink {
 public:
  explicit CompositeScatteredOnto(RowUnder& under) : under_(under), canvas_(under.canvas()) {}
  void Pixels(uint32_t y, uint32_t first, uint32_t step, const uint8_t* rgba) override {
    under_.FillAll();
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
  RowUnder& under_;
  Bitmap& canvas_;
};

class CompositeResampledOnto : public PremultipliedRowSink {
 public:
  explicit CompositeResampledOnto(RowUnder& under) : under_(under) {}
  void Row(uint32_t y, const PremultipliedPixel* pixels) override {
    CompositePremultipliedRow(pixels, under_.Ready(y), static_cast<size_t>(under_.canvas().width()));
    under_.Final(y);
  }

 private:
  RowUnder& under_;
};

void Draw(ImageDecoder& image, RowUnder& under) {
  Bitmap& canvas = under.canvas();
  if (canvas.empty()) return;
  const auto width = static_cast<uint32_t>(canvas.width());
  const auto height = static_cast<uint32_t>(canvas.height());
  if (image.info().width == width && image.info().height == height) {
    // Opaque pixels replace the canvas's: nothing to blend, nothing under.
    if (!image.info().has_alpha && image.DecodeInto(canvas, under.final_rows())) return;
    CompositeScatteredOnto scattered(under);
    if (image.DecodeScattered(scattered)) {
      // Pixels a picture leaves out (a run-length bitmap's skipped ones)
      // show what is under them, even where it left out every one.
      under.FillAll();
      return;
    }
    CompositeOnto sink(under);
    image.Decode(sink);
    return;
  }
  CompositeResampledOnto composite(under);
  Resampler resampler(image.info().width, image.info().height, width, height, composite);
  image.Decode(resampler);
}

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
  RowUnder under(canvas);
  Draw(image, under);
}

void DrawImageOver(ImageDecoder& image, Colour background, Bitmap& canvas, FinalRowSink* final_rows) {
  if (canvas.empty()) return;
  RowUnder under(canvas, background, final_rows);
  Draw(image, under);
}

}  // namespace pic2bmp
