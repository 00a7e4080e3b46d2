#pragma once

#include <cstdint>

#include "platform/bitmap.h"
#include "platform/colour.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// A new bitmap of width x height pixels, every pixel `background`. A size
// that is zero or negative gives an empty bitmap.
Bitmap MakeFilledBitmap(int32_t width, int32_t height, Colour background);

// Decodes `image` and draws the whole of it into the whole of `canvas`,
// blended over what the canvas holds by the image's alpha. When the sizes
// differ the image is stretched to the canvas (no proportions kept) with a
// high-quality bicubic filter. An empty canvas shows nothing, so the image is
// then not decoded at all. Throws DecodeError; the canvas is then partly
// drawn and should be thrown away.
void DrawImage(ImageDecoder& image, Bitmap& canvas);

// The same over a solid `background`, into a canvas whose pixels are not set
// yet: the result is that of DrawImage on a canvas filled with `background`,
// but each row is filled only when its pixels arrive (or, for pixels that
// come in any order, once the first of them is ready), and not at all where
// the opaque picture covers it. A picture refused before its first row thus
// leaves the canvas untouched. `final_rows`, when not null and told of the
// canvas already, is told of its rows as they are drawn for good.
void DrawImageOver(ImageDecoder& image, Colour background, Bitmap& canvas, FinalRowSink* final_rows = nullptr);

}  // namespace pic2bmp
