#pragma once

// The window on Windows: the system's own controls, dialogs and message
// boxes, linked into the program. Win32FormWindow is the window a person
// sees (form_window.cc, and control_windows.cc for the controls the system
// has no class of); while it is open, the form's host is Win32WindowHost
// (show_window.cc) and its common dialog Win32DialogDriver (dialog_driver.cc).

#include <windows.h>

#include <array>
#include <map>
#include <optional>

#include "form/window_state.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "window/frm_pictures.h"

namespace pic2bmp {

// wchar_t is UTF-16 on Windows: the system's text is ours as it is.
inline const wchar_t* WideOf(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline Text TextOfWide(const wchar_t* wide) { return Text(reinterpret_cast<const char16_t*>(wide)); }

// The window a person sees: a native child window for each control of the
// window model, at the control's place and size in the screen's pixels,
// kept in step with the model, and every click sent to the model. What a
// click does is the model's business. Its frame is fixed, its text in the
// system's message font. By the keyboard, as in a dialog: the focus starts
// on the first control that takes it, Tab goes through those in tab index
// order, Space presses a button, Space or Enter clicks a picture box that
// takes the focus, and Esc closes the window.
//
// The program's end (ProgramEnd) never crosses the system's message loop:
// the event that raised it records the status and destroys the window,
// later events are ignored, and Run returns the status.
class Win32FormWindow : private ControlObserver {
 public:
  // Creates the window, not yet shown; handle() is null when the system
  // could make none (no desktop, or Wine without a display).
  explicit Win32FormWindow(FrmPictures& form);
  ~Win32FormWindow() override;
  Win32FormWindow(const Win32FormWindow&) = delete;
  Win32FormWindow& operator=(const Win32FormWindow&) = delete;

  HWND handle() const { return window_; }
  // The child window that shows `control`.
  HWND HandleOf(const Control& control) const { return children_.at(&control); }

  // Shows the window and runs it until the program ends; returns the exit
  // status. Closing the window by its frame, or by Esc, ends with status 0.
  int Run();

 private:
  // The class's window procedure: passes each message to the object that
  // created the window (kept in GWLP_USERDATA).
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  void ControlChanged(const Control& control) override;
  void WindowUnloaded() override;

  void CreateChild(Control& control, int id);
  // The controls' font: the message font made for the window's resolution,
  // the stock GUI font if none could be made.
  HGDIOBJ Font() const;
  // Remembers the control with the focus, if one has it, as the one to get
  // it back when the window is next activated.
  void KeepFocus();
  // Lays the window out again for a screen of `dots_per_inch` (a move to
  // another monitor, or a change of its scale): every control at its twips
  // in the new pixels, in a font of the same points. The window takes
  // `frame` where the system suggests one, or keeps its place and takes the
  // client area's new size.
  void ScaleTo(int dots_per_inch_x, int dots_per_inch_y, const RECT* frame);
  void Click(const Control& control);
  void End(int status);

  FrmPictures& form_;
  HWND window_ = nullptr;
  float twips_per_pixel_x_;
  float twips_per_pixel_y_;
  // The system's resolution, which its metrics are given at.
  int system_dots_per_inch_y_;
  // The message font at the window's resolution; null if none could be
  // made.
  HFONT font_ = nullptr;
  std::map<const Control*, HWND> children_;
  // The control that has the focus while the window is active, and gets it
  // back when the window is activated again.
  HWND focus_ = nullptr;
  std::map<HWND, const Control*> controls_;
  int event_depth_ = 0;
  std::optional<int> end_status_;
};

// Window classes for the controls the system has none of: picture boxes and
// image controls. Each paints its control from the window model (the
// control is given as the creation parameter) and, clicked, tells its
// parent as a button does (WM_COMMAND with BN_CLICKED).
inline constexpr wchar_t kPictureBoxClass[] = L"pic2bmp.PictureBox";
inline constexpr wchar_t kImageClass[] = L"pic2bmp.Image";

// Registers both classes once per process.
void RegisterControlClasses();

// The host while the window is open: the system's message boxes, owned by
// the window, which stays disabled until each is dismissed.
class Win32WindowHost : public WindowHost {
 public:
  explicit Win32WindowHost(HWND owner) : owner_(owner) {}

  void ShowMessage(const Text& text, const Text& title, MessageIcon icon) override;
  void ReportUncaughtError(const RuntimeError& error) override;

 private:
  HWND owner_;
};

// The common dialog's two dialogs as the system's own: GetOpenFileNameW and
// ChooseColorW, owned by the window, which stays disabled while they are open.
class Win32DialogDriver : public DialogDriver {
 public:
  explicit Win32DialogDriver(HWND owner) : owner_(owner) {}

  // Raises kNoDialog when the dialog fails rather than being cancelled.
  std::optional<Text> ShowOpen(const OpenFileRequest& request) override;
  std::optional<Colour> ShowColor(const ColorRequest& request) override;

 private:
  HWND owner_;
  // The colour dialog's sixteen custom colours, which it reads and writes;
  // kept from one use to the next.
  std::array<COLORREF, 16> custom_colours_{};
};

// The common dialog's filter, pairs of description and pattern list
// separated by "|", as the open-file dialog takes it: each "|" a NUL and the
// list ended by two. Empty for an empty filter, for which the dialog gets
// none and lists every file.
//   "PNG(*.png)|*.png" -> "PNG(*.png)\0*.png\0\0"
Text FilterListOf(const Text& filter);

}  // namespace pic2bmp
