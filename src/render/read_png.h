#pragma once

#include <cstdint>
#include <memory>

#include "platform/bitmap.h"
#include "platform/colour.h"
#include "platform/file_system.h"
#include "codecs/image_decoder.h"
#include "imaging/image_file.h"
#include "platform/text.h"

namespace pic2bmp {

class ImageControl;
class PictureBox;
class WindowState;

// The imaging library, started for one rendering: every file it opens obeys
// its limits. Stopping it is the end of the rendering.
class ImagingSession {
 public:
  explicit ImagingSession(DecodeLimits limits) : limits_(limits) {}
  const DecodeLimits& limits() const { return limits_; }

 private:
  DecodeLimits limits_;
};

ImagingSession StartImaging();
void StopImaging(ImagingSession session);

// The bitmap being drawn on and the colour under the picture. Each row takes
// the colour as the picture's pixels arrive, so that a picture refused at its
// start costs no pass over memory.
struct Canvas {
  Bitmap bitmap;
  Colour background = 0;
};

// A width x height canvas to be drawn over `background`; a size that is zero or
// negative gives an empty canvas, on which nothing shows.
Canvas CreateCanvas(Colour background, int32_t width, int32_t height);
// Draws the whole image into the whole canvas, stretched to it, blended over
// the background by its alpha, telling `final_rows` (when not null, and told
// of the canvas already) of the rows drawn for good. Throws DecodeError for
// damaged data.
void DrawImageOnCanvas(ImageFile& image, Canvas& canvas, FinalRowSink* final_rows);
// The picture that owns the canvas's bitmap from now on; the canvas is gone
// after. When this throws (no memory), the canvas still holds its bitmap.
Picture CanvasToPicture(Canvas&& canvas);

// Renders the picture file at `path` on `files` into an opaque picture over
// `background`. A width or height of -1 asks for the image's own size, and
// both then come back holding it. Raises 999 "Error loading picture <path>"
// (source "GDI+ Module") when the file cannot be opened or decoded.
// `final_rows`, when not null, is told of the picture's bitmap and its rows
// as they are drawn, and told to let go of them if the drawing fails.
Picture RenderPngPicture(FileSystem& files, const Text& path, int32_t& width, int32_t& height, Colour background,
                         FinalRowSink* final_rows = nullptr);

// Renders `path` over the window's background colour (Picture2.BackColor)
// into `box`'s picture: at the image's own size, or with `fit` at the box's
// inner size in pixels. `final_rows` as for RenderPngPicture.
void LoadPngIntoPictureBox(WindowState& form, const Text& path, PictureBox& box, bool fit,
                           FinalRowSink* final_rows = nullptr);

// Loads any picture file into an image control, by the route its name's last
// three letters choose ("PNG", any case: rendering, into Picture1 first;
// otherwise the general loader), then unloads the window.
void LoadImageControl(WindowState& form, const Text& path, ImageControl& control, bool fit);

}  // namespace pic2bmp
