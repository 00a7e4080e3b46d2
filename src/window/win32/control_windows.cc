#include "window/win32/control_windows.h"

#include "window/win32/picture_painting.h"

namespace pic2bmp {
namespace {

const Control* ControlOf(HWND window) {
  return reinterpret_cast<const Control*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Paint(HWND window, HDC dc) {
  const Control* control = ControlOf(window);
  if (!control) return;
  RECT client;
  ::GetClientRect(window, &client);
  if (control->kind() == ControlKind::kPictureBox) {
    PaintPictureBox(dc, client, static_cast<const PictureBox&>(*control));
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
      if (::PtInRect(&client, at)) {
        ::SendMessageW(::GetParent(window), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(window), BN_CLICKED),
                       reinterpret_cast<LPARAM>(window));
      }
      return 0;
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
