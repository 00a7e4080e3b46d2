#include "window/win32/message_boxes.h"

#include <string>

#include "window/win32/wide_text.h"

namespace pic2bmp {
namespace {

constexpr char16_t kProgramName[] = u"pic2bmp";

UINT IconStyleOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return MB_ICONINFORMATION;
    case MessageIcon::kCritical:
      return MB_ICONERROR;
  }
  return 0;
}

void ShowBox(HWND owner, const Text& text, const Text& title, UINT icon_style) {
  // Without an owner window the box may open behind the foreground window;
  // MB_SETFOREGROUND and MB_TOPMOST bring it to the front.
  const UINT modality = owner ? MB_APPLMODAL : MB_SETFOREGROUND | MB_TOPMOST;
  ::MessageBoxW(owner, WideOf(text), WideOf(title), MB_OK | icon_style | modality);
}

}  // namespace

void ShowErrorReport(HWND owner, const RuntimeError& error) {
  Text text = u"Run-time error '" + TextFromBytes(std::to_string(error.number())) + u"':\n\n" + error.description();
  if (!error.detail().empty()) text += u"\n\n" + TextFromBytes(error.detail());
  ShowBox(owner, text, kProgramName, MB_ICONERROR);
}

void Win32WindowHost::ShowMessage(const Text& text, const Text& title, MessageIcon icon) {
  ShowBox(owner_, text, title, IconStyleOf(icon));
}

void Win32WindowHost::ReportUncaughtError(const RuntimeError& error) { ShowErrorReport(owner_, error); }

}  // namespace pic2bmp
