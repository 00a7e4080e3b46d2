#pragma once

#include <cstddef>
#include <cstdint>

namespace pic2bmp {

struct PremultipliedPixel;

// Blends `width` pixels of red, green, blue, alpha (straight alpha) over the
// same number of blue, green, red pixels of a bitmap row, in place. Each
// channel becomes round((s * a + b * (255 - a)) / 255) exactly, so an opaque
// pixel replaces the background and a transparent one leaves it.
void CompositeRow(const uint8_t* rgba, uint8_t* bgr, size_t width);
// The same blend over the pixels of `under` (a row of the background, say),
// written to `bgr`; `under` may be `bgr` itself.
void CompositeRowOver(const uint8_t* rgba, const uint8_t* under, uint8_t* bgr, size_t width);

// The same blend for pixels that come out of the resampler, whose colour is
// already weighted by alpha: each channel becomes p + b * (255 - a) / 255,
// rounded and clipped to 0..255 (the filter may overshoot a little).
void CompositePremultipliedRow(const PremultipliedPixel* pixels, uint8_t* bgr, size_t width);

}  // namespace pic2bmp
