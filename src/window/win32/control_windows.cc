// The window classes of the controls the system has none of, picture boxes
// and image controls, which paint the window model's pictures. A picture box
// that takes the focus is clicked by Space and Enter as by the mouse.

#include "window/win32/view.h"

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

// Paints a picture box into `dc` over its inner area `client` (the border
// is the window's own): its bitmap at its own size from the top left
// corner, clipped, and the back colour around it.
void PaintPictureBox(HDC dc, const RECT& client, const PictureBox& box) {
  const int saved = ::SaveDC(dc);
  const Picture& bitmap = box.GetPicture();
  if (bitmap && !bitmap->empty()) {
    DrawAtOwnSize(dc, *bitmap);
    // Clip the bitmap out before filling with the back colour, so that no
    // pixel is painted twice and nothing flickers.
    ::ExcludeClipRect(dc, 0, 0, bitmap->width(), bitmap->height());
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

// Paints an image control: its bitmap scaled to `client` when it
// stretches, at its own size otherwise. Nothing behind the bitmap.
void PaintImage(HDC dc, const RECT& client, const ImageControl& image) {
  const Picture& bitmap = image.GetPicture();
  if (!bitmap || bitmap->empty()) return;
  if (!image.Stretch()) {
    DrawAtOwnSize(dc, *bitmap);
    return;
  }
  const BITMAPINFO info = DibInfoOf(*bitmap);
  // Whole pixels repeated or left out: no halftone dithering, no blending.
  const int saved_mode = ::SetStretchBltMode(dc, COLORONCOLOR);
  ::StretchDIBits(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, 0, bitmap->width(),
                  bitmap->height(), bitmap->pixel_array().data(), &info, DIB_RGB_COLORS, SRCCOPY);
  ::SetStretchBltMode(dc, saved_mode);
}

const Control* ControlOf(HWND window) {
  return reinterpret_cast<const Control*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

bool TakesFocus(HWND window) {
  const Control* control = ControlOf(window);
  return control && control->takes_focus();
}

// Tells the parent of a click, as a button does.
void Clicked(HWND window) {
  ::SendMessageW(::GetParent(window), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(window), BN_CLICKED),
                 reinterpret_cast<LPARAM>(window));
}

void Paint(HWND window, HDC dc) {
  const Control* control = ControlOf(window);
  if (!control) return;
  RECT client;
  ::GetClientRect(window, &client);
  if (control->kind() == ControlKind::kPictureBox) {
    PaintPictureBox(dc, client, static_cast<const PictureBox&>(*control));
    // The focus shows as the system's dotted rectangle inside the border,
    // unless the window hides it until the keyboard is used, as buttons do.
    const bool hidden = (::SendMessageW(window, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0;
    if (::GetFocus() == window && !hidden) {
      RECT inside = client;
      ::InflateRect(&inside, -1, -1);
      ::DrawFocusRect(dc, &inside);
    }
  } else {
    PaintImage(dc, client, static_cast<const ImageControl&>(*control));
  }
}

LRESULT CALLBACK ControlProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      Paint(window, dc);
      ::EndPaint(window, &paint);
      return 0;
    }
    // Asked to paint into another device context (PrintWindow, WM_PRINT).
    case WM_PRINTCLIENT:
      Paint(window, reinterpret_cast<HDC>(wparam));
      return 0;
    case WM_ERASEBKGND: {
      // A picture box paints every pixel itself, so skip the erase and
      // nothing flickers; an image control paints only its picture, and the
      // class brush (button face) erases behind it.
      const Control* control = ControlOf(window);
      if (control && control->kind() == ControlKind::kPictureBox) return 1;
      break;
    }
    case WM_LBUTTONDOWN:
      // A control that takes the focus takes it when pressed, as a button.
      if (TakesFocus(window)) ::SetFocus(window);
      // Capture the mouse, so that the button-up comes here even when the
      // pointer has left the control.
      ::SetCapture(window);
      return 0;
    case WM_LBUTTONUP: {
      if (::GetCapture() != window) return 0;
      ::ReleaseCapture();
      RECT client;
      ::GetClientRect(window, &client);
      const POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      // A click is a press and a release on the same control.
      if (::PtInRect(&client, at)) Clicked(window);
      return 0;
    }
    case WM_GETDLGCODE: {
      // Enter would otherwise be taken by IsDialogMessageW for the default
      // button, which the window has none of.
      const auto* key = reinterpret_cast<const MSG*>(lparam);
      if (key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN && TakesFocus(window)) {
        return DLGC_WANTMESSAGE;
      }
      break;
    }
    case WM_KEYDOWN:
      // One click a press, however long the key is held (bit 30: it was
      // already down).
      if ((wparam == VK_SPACE || wparam == VK_RETURN) && TakesFocus(window) && !(lparam & (LPARAM{1} << 30))) {
        Clicked(window);
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE: {
      // Drawn or taken away with the focus, and with the window's choice to
      // show it.
      const LRESULT result = ::DefWindowProcW(window, message, wparam, lparam);
      ::InvalidateRect(window, nullptr, FALSE);
      return result;
    }
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void Register(const wchar_t* name, HBRUSH background) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = ControlProcedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.lpszClassName = name;
  ::RegisterClassExW(&window_class);
}

}  // namespace

void RegisterControlClasses() {
  static const bool registered = [] {
    Register(kPictureBoxClass, nullptr);
    Register(kImageClass, ::GetSysColorBrush(COLOR_BTNFACE));
    return true;
  }();
  (void)registered;
}

}  // namespace pic2bmp
