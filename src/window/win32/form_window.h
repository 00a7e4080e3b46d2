#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>

#include "form/controls.h"
#include "window/frm_pictures.h"

namespace pic2bmp {

// The window a person sees: a native child window for each control of the
// window model, at the control's place and size in the screen's pixels,
// kept in step with the model, and every click sent to the model. What a
// click does is the model's business.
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
  // status. Closing the window by its frame ends with status 0.
  int Run();

 private:
  // The class's window procedure: passes each message to the object that
  // created the window (kept in GWLP_USERDATA).
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  void ControlChanged(const Control& control) override;
  void WindowUnloaded() override;

  void CreateChild(Control& control, int id);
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
  // The screen's resolution that the system's stock font is made for.
  int system_dots_per_inch_y_;
  // The controls' font when the window is at another resolution than the
  // system's; null while they use the stock font.
  HFONT scaled_font_ = nullptr;
  std::map<const Control*, HWND> children_;
  std::map<HWND, const Control*> controls_;
  int event_depth_ = 0;
  std::optional<int> end_status_;
};

}  // namespace pic2bmp
