#include "window/win32/picture_painting.h"

namespace pic2bmp {
namespace {

// A bitmap's pixels are already a 24-bit DIB, bottom row first: GDI reads
// them as they are, and every colour reaches the screen exactly.
BITMAPINFO DibInfoOf(const Bitmap& bitmap) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = bitmap.width();
  info.bmiHeader.biHeight = bitmap.height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

void DrawAtOwnSize(HDC dc, const Bitmap& bitmap) {
  const BITMAPINFO info = DibInfoOf(bitmap);
  ::SetDIBitsToDevice(dc, 0, 0, bitmap.width(), bitmap.height(), 0, 0, 0, bitmap.height(),
                      bitmap.pixel_array().data(), &info, DIB_RGB_COLORS);
}

}  // namespace

void PaintPictureBox(HDC dc, const RECT& client, const PictureBox& box) {
  const int saved = ::SaveDC(dc);
  const Picture& picture = box.GetPicture();
  if (picture && !picture->empty()) {
    DrawAtOwnSize(dc, *picture);
    // Clip the picture out before filling with the back colour, so that no
    // pixel is painted twice and nothing flickers.
    ::ExcludeClipRect(dc, 0, 0, picture->width(), picture->height());
  }
  if (box.BackColor() == kButtonFace) {
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  } else {
    HBRUSH brush = ::CreateSolidBrush(static_cast<COLORREF>(box.BackColor()));
    ::FillRect(dc, &client, brush);
    ::DeleteObject(brush);
  }
  ::RestoreDC(dc, saved);
}

void PaintImage(HDC dc, const RECT& client, const ImageControl& image) {
  const Picture& picture = image.GetPicture();
  if (!picture || picture->empty()) return;
  if (!image.Stretch()) {
    DrawAtOwnSize(dc, *picture);
    return;
  }
  const BITMAPINFO info = DibInfoOf(*picture);
  // Whole pixels repeated or left out: no halftone dithering, no blending.
  const int saved_mode = ::SetStretchBltMode(dc, COLORONCOLOR);
  ::StretchDIBits(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, 0, picture->width(),
                  picture->height(), picture->pixel_array().data(), &info, DIB_RGB_COLORS, SRCCOPY);
  ::SetStretchBltMode(dc, saved_mode);
}

}  // namespace pic2bmp
