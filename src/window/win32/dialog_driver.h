#pragma once

#include <windows.h>

#include <array>

#include "window/frm_pictures.h"

namespace pic2bmp {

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

}  // namespace pic2bmp
