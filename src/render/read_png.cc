#include "render/read_png.h"

#include <cmath>
#include <new>

#include "platform/errors.h"
#include "render/draw_image.h"
#include "imaging/picture_loader.h"
#include "form/window_state.h"

namespace pic2bmp {
namespace {

[[noreturn]] void RaiseLoadingError(const Text& path, const std::string& reason) {
  throw RuntimeError(errors::kErrorLoadingPicture, path, reason);
}

int32_t PixelsOf(Twips twips, Twips twips_per_pixel) {
  // Rounded to nearest with ties to even, the default rounding mode.
  return static_cast<int32_t>(std::nearbyint(twips / twips_per_pixel));
}

bool EndsWithPng(const Text& path) {
  if (path.size() < 3) return false;
  const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  const size_t n = path.size();
  return upper(path[n - 3]) == u'P' && upper(path[n - 2]) == u'N' && upper(path[n - 1]) == u'G';
}

}  // namespace

ImagingSession StartImaging() { return ImagingSession(DecodeLimits{}); }

void StopImaging(ImagingSession) {}

Canvas CreateCanvas(Colour background, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return Canvas{Bitmap(), background};
  return Canvas{Bitmap(width, height), background};
}

void DrawImageOnCanvas(ImageFile& image, Canvas& canvas, FinalRowSink* final_rows) {
  if (canvas.bitmap.empty()) return;
  DrawImageOver(image.decoder(), canvas.background, canvas.bitmap, final_rows);
}

Picture CanvasToPicture(Canvas&& canvas) { return MakePicture(std::move(canvas.bitmap)); }

Picture RenderPngPicture(FileSystem& files, const Text& path, int32_t& width, int32_t& height, Colour background,
                         FinalRowSink* final_rows) {
  try {
    ImagingSession imaging = StartImaging();
    std::unique_ptr<ImageFile> image = ImageFile::Open(files, path, imaging.limits());
    if (width == -1 || height == -1) {
      width = static_cast<int32_t>(image->info().width);
      height = static_cast<int32_t>(image->info().height);
    }
    Canvas canvas = CreateCanvas(background, width, height);
    // After the canvas: a drawing that fails, or a picture that cannot be
    // made of it, stops the sink reading the canvas before it is released.
    BitmapDrawing drawing(final_rows, canvas.bitmap);
    // A damaged file is refused whole rather than shown half drawn.
    DrawImageOnCanvas(*image, canvas, final_rows);
    image.reset();
    Picture picture = CanvasToPicture(std::move(canvas));
    drawing.Done();
    StopImaging(std::move(imaging));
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

void LoadPngIntoPictureBox(WindowState& form, const Text& path, PictureBox& box, bool fit, FinalRowSink* final_rows) {
  int32_t width = -1;
  int32_t height = -1;
  if (fit) {
    width = PixelsOf(box.ScaleWidth(), kTwipsPerPixelX);
    height = PixelsOf(box.ScaleHeight(), kTwipsPerPixelY);
  }
  box.SetPicture(RenderPngPicture(form.files(), path, width, height, form.Picture2.BackColor(), final_rows));
}

void LoadImageControl(WindowState& form, const Text& path, ImageControl& control, bool fit) {
  if (EndsWithPng(path)) {
    if (fit) {
      form.Picture1.SetWidth(control.Width());
      form.Picture1.SetHeight(control.Height());
    }
    LoadPngIntoPictureBox(form, path, form.Picture1, fit);
    control.SetPicture(form.Picture1.GetPicture());
  } else {
    control.SetPicture(LoadPicture(form.files(), path));
  }
  form.Unload();
}

}  // namespace pic2bmp
