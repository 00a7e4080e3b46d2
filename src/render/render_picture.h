#pragma once

#include <cstdint>

#include "codecs/image_decoder.h"
#include "platform/bitmap.h"
#include "platform/colour.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace pic2bmp {

// The renderer: any picture file this program reads, decoded and drawn over
// a solid colour into an opaque bitmap picture, at the picture's own size or
// stretched to another. It knows nothing of the window: it takes a path, a
// colour, a size and, for the bitmap written while it is drawn, the sink of
// its final rows.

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

// Decodes `image` and draws the whole of it into the whole canvas, blended
// over the background by its alpha: the result is that of a canvas filled
// with the background and the image blended onto it, but each row is filled
// only when its pixels arrive (or, for pixels that come in any order, once
// the first of them is ready), and not at all where the opaque picture
// covers it. When the sizes differ the image is stretched to the canvas (no
// proportions kept) with a high-quality bicubic filter. An empty canvas shows
// nothing, so the image is then not decoded at all. `final_rows`, when not
// null and told of the canvas already, is told of the rows drawn for good.
// Throws DecodeError for damaged data; the canvas is then partly drawn and
// should be thrown away.
void DrawImageOnCanvas(ImageDecoder& image, Canvas& canvas, FinalRowSink* final_rows = nullptr);

// The picture that owns the canvas's bitmap from now on; the canvas is gone
// after. When this throws (no memory), the canvas still holds its bitmap.
Picture CanvasToPicture(Canvas&& canvas);

// Renders the picture file at `path` on `files` into an opaque picture over
// `background`. A width or height of -1 asks for the image's own size, and
// both then come back holding it. Raises 999 "Error loading picture <path>"
// (source "GDI+ Module") when the file cannot be opened or decoded.
// `final_rows`, when not null, is told of the picture's bitmap and its rows
// as they are drawn, and told to let go of them if the drawing fails.
Picture RenderPicture(FileSystem& files, const Text& path, int32_t& width, int32_t& height, Colour background,
                      FinalRowSink* final_rows = nullptr);

}  // namespace pic2bmp
