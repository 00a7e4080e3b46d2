#include "window_driver.h"

#include <stdexcept>

namespace pic2bmp::test {
namespace {

// The controls of the system's dialogs (dlgs.h): the open-file dialog's
// file name box, a combo box or, in older layouts, an edit box; the colour
// dialog's red, green and blue boxes.
constexpr int kFileNameCombo = 0x47c;
constexpr int kFileNameEdit = 0x480;
constexpr int kRedBox = 0x2c2;
constexpr int kGreenBox = 0x2c3;
constexpr int kBlueBox = 0x2c4;
// A message box's text.
constexpr int kMessageText = 0xffff;

struct Search {
  DWORD process;
  const std::wstring* title;
  HWND found;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM parameter) {
  auto& search = *reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search.process || !::IsWindowVisible(window) || TextOf(window) != *search.title) return TRUE;
  search.found = window;
  return FALSE;
}

}  // namespace

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256];
  const int length = ::GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? static_cast<size_t>(length) : 0);
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW used{};
  const auto font = reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0));
  if (font) ::GetObjectW(font, sizeof used, &used);
  return used;
}

HWND WaitForWindow(DWORD process, const std::wstring& title, std::chrono::milliseconds timeout) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  do {
    Search search{process, &title, nullptr};
    ::EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < give_up);
  return nullptr;
}

std::vector<HWND> ChildrenOf(HWND parent, const std::wstring& class_name, const wchar_t* text) {
  std::vector<HWND> found;
  for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::lstrcmpiW(ClassOf(child).c_str(), class_name.c_str()) != 0) continue;
    if (text && TextOf(child) != text) continue;
    found.push_back(child);
  }
  return found;
}

void SendClick(HWND window) {
  ::SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  ::SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

void PostClick(HWND window) {
  ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  ::PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

void PressKey(HWND focus, WORD virtual_key) {
  const LPARAM scan_code = static_cast<LPARAM>(::MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC)) << 16;
  // A repeat count of one; the key up has the previous-state and the
  // transition bits set.
  ::PostMessageW(focus, WM_KEYDOWN, virtual_key, scan_code | 1);
  ::PostMessageW(focus, WM_KEYUP, virtual_key, scan_code | 1 | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

HWND FocusOf(DWORD thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

HWND WaitForFocus(DWORD thread, HWND expected, std::chrono::milliseconds timeout) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  HWND focus = FocusOf(thread);
  while (focus != expected && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(20ms);
    focus = FocusOf(thread);
  }
  return focus;
}

Capture::Capture(HWND window) {
  RECT client;
  ::GetClientRect(window, &client);
  width_ = client.right;
  height_ = client.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP section = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!section) throw std::runtime_error("no DIB section for the capture");
  HGDIOBJ previous = ::SelectObject(memory, section);
  ::PrintWindow(window, memory, PW_CLIENTONLY);
  ::GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  pixels_.assign(pixels, pixels + static_cast<size_t>(width_) * height_);
  ::SelectObject(memory, previous);
  ::DeleteObject(section);
  ::DeleteDC(memory);
}

COLORREF Capture::at(int x, int y) const {
  const uint32_t pixel = pixels_.at(static_cast<size_t>(y) * width_ + x);
  return RGB((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
}

WindowAnswerer::WindowAnswerer(DWORD process, std::wstring title, std::function<void(HWND)> answer)
    : thread_([this, process, title = std::move(title), answer = std::move(answer)] {
        HWND window = WaitForWindow(process, title);
        if (!window) return;
        found_ = true;
        answer(window);
      }) {}

WindowAnswerer::~WindowAnswerer() {
  if (thread_.joinable()) thread_.join();
}

bool WindowAnswerer::found() {
  if (thread_.joinable()) thread_.join();
  return found_;
}

void ChooseFile(HWND dialog, const std::wstring& path) {
  HWND name_box = ::GetDlgItem(dialog, kFileNameCombo);
  if (!name_box) name_box = ::GetDlgItem(dialog, kFileNameEdit);
  ::SendMessageW(name_box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
}

void ChooseColour(HWND dialog, BYTE red, BYTE green, BYTE blue) {
  const std::pair<int, BYTE> boxes[] = {{kRedBox, red}, {kGreenBox, green}, {kBlueBox, blue}};
  for (const auto& [id, value] : boxes) {
    const std::wstring text = std::to_wstring(value);
    ::SendDlgItemMessageW(dialog, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
}

std::wstring ReadAndDismiss(HWND box) {
  std::wstring text = TextOf(::GetDlgItem(box, kMessageText));
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
  return text;
}

}  // namespace pic2bmp::test
