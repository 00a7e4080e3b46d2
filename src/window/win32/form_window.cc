#include "window/win32/view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/errors.h"

namespace pic2bmp {
namespace {

constexpr wchar_t kFormClass[] = L"pic2bmp.Form";
// A fixed frame: the controls have fixed places, so the window has neither a
// sizing border nor a maximise button.
constexpr DWORD kFrameStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Child window identifiers start above the dialog keys' IDOK and IDCANCEL.
constexpr int kFirstChildId = 100;
constexpr int kProgramIcon = 1;

// The screen's logical resolution, the system's: that of the main monitor
// when the user signed in.
int ScreenDotsPerInch(int logical_pixels_index) {
  HDC screen = ::GetDC(nullptr);
  const int dots_per_inch = ::GetDeviceCaps(screen, logical_pixels_index);
  ::ReleaseDC(nullptr, screen);
  return dots_per_inch;
}

// 1440 twips an inch, so 15 a pixel at 96 dots per inch.
float TwipsPerPixelAt(int dots_per_inch) {
  return dots_per_inch > 0 ? 1440.0f / static_cast<float>(dots_per_inch) : kTwipsPerPixelX;
}

// A function of user32 that Windows 10's 1607 update added, looked up
// rather than imported so that the program still starts on older systems;
// null there.
template <typename Function>
Function SystemFunction(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

// The resolution of the monitor `window` is on, which a program aware of
// each monitor's DPI is laid out for; 0 where the system does not tell it.
int WindowDotsPerInch(HWND window) {
  static const auto get_dpi_for_window = SystemFunction<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  return get_dpi_for_window ? static_cast<int>(get_dpi_for_window(window)) : 0;
}

// Grows `client` by the frame around it, with the frame's metrics at
// `dots_per_inch` where the system can tell them, else at its own
// resolution.
void AddFrame(RECT& client, int dots_per_inch) {
  static const auto adjust_for_dpi =
      SystemFunction<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (adjust_for_dpi && adjust_for_dpi(&client, kFrameStyle, FALSE, WS_EX_CONTROLPARENT, dots_per_inch)) return;
  ::AdjustWindowRectEx(&client, kFrameStyle, FALSE, WS_EX_CONTROLPARENT);
}

int Pixels(Twips twips, float twips_per_pixel) { return static_cast<int>(std::lround(twips / twips_per_pixel)); }

// The system's message font, that of its message boxes (Segoe UI 9 pt on
// current Windows), made for a screen of `dots_per_inch`: asked for at that
// resolution where the system can tell it, else scaled from the system's
// own. Null if none can be made.
HFONT MessageFontAt(int dots_per_inch, int system_dots_per_inch) {
  static const auto metrics_for_dpi =
      SystemFunction<BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT)>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (metrics_for_dpi &&
      metrics_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dots_per_inch))) {
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
  }
  if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  if (system_dots_per_inch > 0) {
    metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, dots_per_inch, system_dots_per_inch);
  }
  return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

void RegisterFormClass(WNDPROC procedure) {
  static const bool registered = [procedure] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The program's own icon (resource 1, packaging/windows/pic2bmp.rc.in);
    // a test program that links the window has none, and gets the system's.
    const HINSTANCE program = ::GetModuleHandleW(nullptr);
    window_class.hIcon = ::LoadIconW(program, MAKEINTRESOURCEW(kProgramIcon));
    if (!window_class.hIcon) window_class.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hIconSm = static_cast<HICON>(::LoadImageW(program, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON,
                                                           ::GetSystemMetrics(SM_CXSMICON),
                                                           ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    window_class.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    window_class.lpszClassName = kFormClass;
    ::RegisterClassExW(&window_class);
    return true;
  }();
  (void)registered;
}

// The order a person tabs through the controls; those that take no focus
// come last.
std::vector<Control*> InTabOrder(std::vector<Control*> controls) {
  std::stable_sort(controls.begin(), controls.end(), [](const Control* a, const Control* b) {
    const int left = a->tab_index() < 0 ? INT_MAX : a->tab_index();
    const int right = b->tab_index() < 0 ? INT_MAX : b->tab_index();
    return left < right;
  });
  return controls;
}

}  // namespace

Win32FormWindow::Win32FormWindow(FrmPictures& form)
    : form_(form),
      twips_per_pixel_x_(TwipsPerPixelAt(ScreenDotsPerInch(LOGPIXELSX))),
      twips_per_pixel_y_(TwipsPerPixelAt(ScreenDotsPerInch(LOGPIXELSY))),
      system_dots_per_inch_y_(ScreenDotsPerInch(LOGPIXELSY)) {
  RegisterFormClass(&WindowProcedure);
  RegisterControlClasses();
  // The frame the system draws around the window's client area.
  RECT frame{0, 0, Pixels(FrmPictures::kClientWidth, twips_per_pixel_x_),
             Pixels(FrmPictures::kClientHeight, twips_per_pixel_y_)};
  ::AdjustWindowRectEx(&frame, kFrameStyle, FALSE, WS_EX_CONTROLPARENT);
  window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, WideOf(FrmPictures::kCaption), kFrameStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                              nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (!window_) return;

  font_ = MessageFontAt(system_dots_per_inch_y_, system_dots_per_inch_y_);
  // Created in tab order: IsDialogMessageW moves the focus through the
  // WS_TABSTOP children in Z order, which is the order they were created in.
  const std::vector<Control*> controls = form_.controls();
  for (Control* control : InTabOrder(controls)) {
    const auto position = std::find(controls.begin(), controls.end(), control) - controls.begin();
    CreateChild(*control, kFirstChildId + static_cast<int>(position));
    if (!focus_ && control->takes_focus()) focus_ = children_.at(control);
  }
  form_.set_observer(this);
  // Made on a monitor of another resolution than the system's.
  const int dots_per_inch = WindowDotsPerInch(window_);
  if (dots_per_inch > 0 && dots_per_inch != system_dots_per_inch_y_) ScaleTo(dots_per_inch, dots_per_inch, nullptr);
}

Win32FormWindow::~Win32FormWindow() {
  form_.set_observer(nullptr);
  if (window_) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  if (font_) ::DeleteObject(font_);
}

void Win32FormWindow::CreateChild(Control& control, int id) {
  const wchar_t* window_class = L"";
  DWORD style = WS_CHILD | WS_VISIBLE;
  const Control* parameter = nullptr;
  Text text;
  switch (control.kind()) {
    case ControlKind::kLabel:
      window_class = L"STATIC";
      // A caption is a path: an "&" in it is a character, not a shortcut.
      style |= SS_LEFT | SS_NOPREFIX | SS_NOTIFY;
      break;
    case ControlKind::kButton:
      window_class = L"BUTTON";
      style |= BS_PUSHBUTTON;
      break;
    case ControlKind::kPictureBox:
      window_class = kPictureBoxClass;
      style |= WS_BORDER;
      parameter = &control;
      text = TextFromBytes(control.name());
      break;
    case ControlKind::kImage:
      window_class = kImageClass;
      parameter = &control;
      text = TextFromBytes(control.name());
      break;
  }
  if (control.takes_focus()) style |= WS_TABSTOP;
  // The controls of the system's own classes get their text from the model
  // below; ours carry the control's name as window text, by which test
  // drivers and accessibility tools find them.
  HWND child = ::CreateWindowExW(0, window_class, WideOf(text), style, 0, 0, 0, 0, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                 const_cast<Control*>(parameter));
  ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
  children_[&control] = child;
  controls_[child] = &control;
  ControlChanged(control);
}

void Win32FormWindow::ControlChanged(const Control& control) {
  const auto found = children_.find(&control);
  if (found == children_.end()) return;
  HWND child = found->second;
  ::SetWindowPos(child, nullptr, Pixels(control.Left(), twips_per_pixel_x_), Pixels(control.Top(), twips_per_pixel_y_),
                 Pixels(control.Width(), twips_per_pixel_x_), Pixels(control.Height(), twips_per_pixel_y_),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  switch (control.kind()) {
    case ControlKind::kLabel:
      ::SetWindowTextW(child, WideOf(static_cast<const Label&>(control).Caption()));
      break;
    case ControlKind::kButton:
      ::SetWindowTextW(child, WideOf(static_cast<const CommandButton&>(control).Caption()));
      break;
    case ControlKind::kPictureBox:
    case ControlKind::kImage:
      ::InvalidateRect(child, nullptr, TRUE);
      break;
  }
}

void Win32FormWindow::ScaleTo(int dots_per_inch_x, int dots_per_inch_y, const RECT* frame) {
  twips_per_pixel_x_ = TwipsPerPixelAt(dots_per_inch_x);
  twips_per_pixel_y_ = TwipsPerPixelAt(dots_per_inch_y);

  // The message font of the same points at the new resolution.
  const HFONT old_font = font_;
  font_ = MessageFontAt(dots_per_inch_y, system_dots_per_inch_y_);
  for (const auto& [control, child] : children_) {
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
    ControlChanged(*control);
  }
  if (old_font) ::DeleteObject(old_font);

  if (frame) {
    ::SetWindowPos(window_, nullptr, frame->left, frame->top, frame->right - frame->left, frame->bottom - frame->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    RECT client{0, 0, Pixels(FrmPictures::kClientWidth, twips_per_pixel_x_),
                Pixels(FrmPictures::kClientHeight, twips_per_pixel_y_)};
    AddFrame(client, dots_per_inch_y);
    ::SetWindowPos(window_, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
  ::InvalidateRect(window_, nullptr, TRUE);
}

void Win32FormWindow::WindowUnloaded() {
  ::ShowWindow(window_, SW_HIDE);
  // Inside an event the model ends the program when the event returns.
  if (event_depth_ == 0) End(exit_status::kSuccess);
}

LRESULT CALLBACK Win32FormWindow::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32FormWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32FormWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
  return self->HandleMessage(window, message, wparam, lparam);
}

HGDIOBJ Win32FormWindow::Font() const { return font_ ? font_ : ::GetStockObject(DEFAULT_GUI_FONT); }

void Win32FormWindow::KeepFocus() {
  HWND focus = ::GetFocus();
  if (focus && ::IsChild(window_, focus)) focus_ = focus;
}

LRESULT Win32FormWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      // Esc, which IsDialogMessageW sends as the command of a Cancel button
      // (there is none: the children's identifiers start above it), closes
      // the window as its close button does.
      if (LOWORD(wparam) == IDCANCEL && lparam == 0) {
        End(exit_status::kSuccess);
        return 0;
      }
      const auto found = controls_.find(reinterpret_cast<HWND>(lparam));
      // Labels tell STN_CLICKED, which is BN_CLICKED's value.
      if (found != controls_.end() && HIWORD(wparam) == BN_CLICKED) Click(*found->second);
      return 0;
    }
    case WM_ACTIVATE:
      // Leaving the window, for a dialog of its own or another program's
      // window: the focus comes back to the same control.
      if (LOWORD(wparam) == WA_INACTIVE) KeepFocus();
      break;
    case WM_SETFOCUS:
      // The window itself takes no keys: the focus goes on to the control
      // that had it last, the first that takes it at the start.
      if (focus_) ::SetFocus(focus_);
      return 0;
    case WM_SYSCOMMAND:
      // The frame is fixed: no maximising, whatever sends the command.
      if ((wparam & 0xFFF0) == SC_MAXIMIZE) return 0;
      break;
    case WM_DPICHANGED:
      // Moved to a monitor of another resolution, or its scale changed: the
      // system suggests the frame for it.
      ScaleTo(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      // Closed by its frame: the program ends, nothing saved.
      End(exit_status::kSuccess);
      return 0;
    case WM_DESTROY:
      // However the window is destroyed, by End or by the system, the
      // program ends.
      window_ = nullptr;
      End(exit_status::kSuccess);
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void Win32FormWindow::Click(const Control& control) {
  if (end_status_) return;
  // A dialog the click opens disables the window, which then loses the
  // focus before it is told it is no longer active.
  KeepFocus();
  ++event_depth_;
  const std::optional<int> ended = form_.ClickFromView(control);
  --event_depth_;
  if (ended) End(*ended);
}

void Win32FormWindow::End(int status) {
  if (end_status_) return;
  end_status_ = status;
  if (window_) ::DestroyWindow(window_);
  // A message sent from another thread (SendMessage) is dispatched inside
  // GetMessageW, which then goes on waiting; the posted WM_NULL makes it
  // return, so that the loop in Run sees the end.
  ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
}

int Win32FormWindow::Run() {
  if (!end_status_) {
    ::ShowWindow(window_, SW_SHOWDEFAULT);
    ::UpdateWindow(window_);
  }
  MSG message;
  while (!end_status_) {
    if (::GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    // Tab, the arrow keys, Enter and Space move and press as in a dialog.
    if (window_ && ::IsDialogMessageW(window_, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return end_status_.value_or(exit_status::kSuccess);
}

}  // namespace pic2bmp
