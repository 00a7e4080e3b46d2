#pragma once

// For tests only: windows found and worked as a person's tools do, by title,
// class and text (Wine without a window manager draws no frame, so screen
// places say nothing), from this process or from another under the same
// Wine prefix.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pic2bmp::test {

using namespace std::chrono_literals;

// The visible top-level window of process `process` titled `title`, once
// there is one; null after `timeout`. The first of the system's dialogs in a
// fresh Wine prefix, on a machine under load, has taken over 20 s to appear.
HWND WaitForWindow(DWORD process, const std::wstring& title, std::chrono::milliseconds timeout = 60s);

// The children of `parent` of the class given (as the system names it,
// case aside) and, unless `text` is null, with that text, in the order
// they were made.
std::vector<HWND> ChildrenOf(HWND parent, const std::wstring& class_name, const wchar_t* text = nullptr);
std::wstring TextOf(HWND window);
std::wstring ClassOf(HWND window);
// The font that `control` writes in (WM_GETFONT); all zero when it has none.
LOGFONTW FontOf(HWND control);

// A click on a window as the mouse makes it, sent (it returns once the click
// has been handled) or posted (it returns at once).
void SendClick(HWND window);
void PostClick(HWND window);

// A key pressed and released as the keyboard sends it: to the window with
// the focus, through its thread's message loop (which the dialog keys pass
// through IsDialogMessageW). Returns at once.
void PressKey(HWND focus, WORD virtual_key);
// The window with the keyboard's focus on thread `thread` (of any process
// under this Wine prefix), null when none has it.
HWND FocusOf(DWORD thread);
// Waits until the focus on `thread` is `expected`, or `timeout` has passed;
// returns the window that has it then.
HWND WaitForFocus(DWORD thread, HWND expected, std::chrono::milliseconds timeout = 20s);

// The client area of `window` as it paints it now, pixel by pixel.
class Capture {
 public:
  explicit Capture(HWND window);
  int width() const { return width_; }
  int height() const { return height_; }
  COLORREF at(int x, int y) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;  // 0x00RRGGBB, top row first
};

// Runs `answer` on a thread of its own with the window of `process` titled
// `title` once it opens, while this thread waits in whatever modal loop
// shows it. Joined on destruction; found() says whether it opened.
class WindowAnswerer {
 public:
  WindowAnswerer(DWORD process, std::wstring title, std::function<void(HWND)> answer);
  ~WindowAnswerer();
  WindowAnswerer(const WindowAnswerer&) = delete;
  WindowAnswerer& operator=(const WindowAnswerer&) = delete;
  // Waits for the answer to be given.
  bool found();

 private:
  std::thread thread_;
  bool found_ = false;
};

// Answers that a person gives.
// The open-file dialog: types `path` into the file name box and opens it.
void ChooseFile(HWND dialog, const std::wstring& path);
// The colour dialog: types red, green and blue into their boxes and accepts.
void ChooseColour(HWND dialog, BYTE red, BYTE green, BYTE blue);
// A message box: its text, then OK.
std::wstring ReadAndDismiss(HWND box);

}  // namespace pic2bmp::test
