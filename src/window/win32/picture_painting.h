#pragma once

#include <windows.h>

#include "form/controls.h"

namespace pic2bmp {

// Paints a picture box into `dc` over its inner area `client` (the border
// is the window's own): the picture at its own size from the top left
// corner, clipped, and the back colour around it.
void PaintPictureBox(HDC dc, const RECT& client, const PictureBox& box);

// Paints an image control: its picture scaled to `client` when it
// stretches, at its own size otherwise. Nothing behind the picture.
void PaintImage(HDC dc, const RECT& client, const ImageControl& image);

}  // namespace pic2bmp
