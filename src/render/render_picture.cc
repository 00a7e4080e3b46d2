#include "render/render_picture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/composite.h"
#include "imaging/picture_loader.h"
#include "imaging/resample.h"
#include "platform/errors.h"

namespace pic2bmp {
namespace {

// What a row holds before the image is blended into it: the background,
// written into each row only as the row arrives, while it is in the cache,
// and never for a picture refused before its first row. The background is
// kept as a strip of a few thousand pixels, laid down along the row piece by
// piece: a row as wide as the canvas would be working memory in proportion
// to the width, and a picture one pixel high may be hundreds of millions of
// pixels wide. And whom to tell of the rows drawn for good, if anyone.
class RowUnder {
 public:
  // A multiple of the eight pixels the vector blend takes at once.
  static constexpr size_t kStripPixels = 4096;

  RowUnder(Bitmap& canvas, Colour background, FinalRowSink* final_rows)
      : canvas_(canvas), width_(static_cast<size_t>(canvas.width())), final_rows_(final_rows) {
    const Rgb rgb = RgbOf(background);
    strip_.resize(3 * std::min(width_, kStripPixels));
    for (size_t i = 0; i < strip_.size(); i += 3) {
      strip_[i] = rgb.b;
      strip_[i + 1] = rgb.g;
      strip_[i + 2] = rgb.r;
    }
  }

  // Row y filled with the background, for pixels to be blended onto it.
  uint8_t* Ready(uint32_t y) {
    uint8_t* row = canvas_.row(static_cast<int32_t>(y));
    for (size_t x = 0; x < width_; x += kStripPixels) {
      std::memcpy(row + 3 * x, strip_.data(), 3 * std::min(kStripPixels, width_ - x));
    }
    return row;
  }
  // Fills the whole canvas at once, for pixels that come in any order; once.
  void FillAll() {
    if (filled_) return;
    for (int32_t y = 0; y < canvas_.height(); ++y) Ready(static_cast<uint32_t>(y));
    filled_ = true;
  }
  void Final(uint32_t y) const {
    if (final_rows_) final_rows_->RowsFinal(static_cast<int32_t>(y), 1);
  }

  Bitmap& canvas() { return canvas_; }
  size_t width() const { return width_; }
  const uint8_t* strip() const { return strip_.data(); }
  FinalRowSink* final_rows() const { return final_rows_; }

 private:
  Bitmap& canvas_;
  const size_t width_;
  std::vector<uint8_t> strip_;  // of the background
  bool filled_ = false;
  FinalRowSink* final_rows_;
};

// Blends each decoded row straight into its canvas row over the background,
// which is not copied there first: the image is never held whole.
class CompositeOnto : public RowSink {
 public:
  explicit CompositeOnto(RowUnder& under) : under_(under) {}
  void Row(uint32_t y, const uint8_t* rgba) override {
    uint8_t* row = under_.canvas().row(static_cast<int32_t>(y));
    const size_t width = under_.width();
    for (size_t x = 0; x < width; x += RowUnder::kStripPixels) {
      CompositeRowOver(rgba + 4 * x, under_.strip(), row + 3 * x, std::min(RowUnder::kStripPixels, width - x));
    }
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
    CompositePremultipliedRow(pixels, under_.Ready(y), under_.width());
    under_.Final(y);
  }

 private:
  RowUnder& under_;
};

[[noreturn]] void RaiseLoadingError(const Text& path, const std::string& reason) {
  throw RuntimeError(errors::kErrorLoadingPicture, path, reason);
}

}  // namespace

Canvas CreateCanvas(Colour background, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return Canvas{Bitmap(), background};
  return Canvas{Bitmap(width, height), background};
}

void DrawImageOnCanvas(ImageDecoder& image, Canvas& canvas, FinalRowSink* final_rows) {
  Bitmap& bitmap = canvas.bitmap;
  if (bitmap.empty()) return;
  RowUnder under(bitmap, canvas.background, final_rows);
  const auto width = static_cast<uint32_t>(bitmap.width());
  const auto height = static_cast<uint32_t>(bitmap.height());
  if (image.info().width != width || image.info().height != height) {
    CompositeResampledOnto composite(under);
    Resampler resampler(image.info().width, image.info().height, width, height, composite);
    image.Decode(resampler);
    return;
  }
  // Opaque pixels replace the canvas's: nothing to blend, nothing under.
  if (!image.info().has_alpha && image.DecodeInto(bitmap, final_rows)) return;
  CompositeScatteredOnto scattered(under);
  if (image.DecodeScattered(scattered)) {
    // Pixels a picture leaves out (a run-length bitmap's skipped ones)
    // show what is under them, even where it left out every one.
    under.FillAll();
    return;
  }
  CompositeOnto sink(under);
  image.Decode(sink);
}

Picture CanvasToPicture(Canvas&& canvas) { return MakePicture(std::move(canvas.bitmap)); }

Picture RenderPicture(FileSystem& files, const Text& path, int32_t& width, int32_t& height, Colour background,
                      FinalRowSink* final_rows) {
  try {
    std::unique_ptr<ImageFile> image = ImageFile::Open(files, path, DecodeLimits{});
    if (width == -1 || height == -1) {
      width = static_cast<int32_t>(image->info().width);
      height = static_cast<int32_t>(image->info().height);
    }
    Canvas canvas = CreateCanvas(background, width, height);
    // After the canvas: a drawing that fails, or a picture that cannot be
    // made of it, stops the sink reading the canvas before it is released.
    BitmapDrawing drawing(final_rows, canvas.bitmap);
    // A damaged file is refused whole rather than shown half drawn.
    DrawImageOnCanvas(image->decoder(), canvas, final_rows);
    image.reset();
    Picture picture = CanvasToPicture(std::move(canvas));
    drawing.Done();
    return picture;
  } catch (const FileError& error) {
    RaiseLoadingError(path, error.what());
  } catch (const DecodeError& error) {
    RaiseLoadingError(path, error.what());
  } catch (const std::bad_alloc&) {
    // A picture within the limits may still not fit; to the caller that is
    // one more picture that cannot be loaded.
    RaiseLoadingError(path, "not enough memory");
  }
}

}  // namespace pic2bmp
