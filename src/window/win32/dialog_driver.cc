#include "window/win32/view.h"

#include <commdlg.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace pic2bmp {
namespace {

// Room for the longest path the system takes, not MAX_PATH's 260.
constexpr size_t kFileNameCapacity = 32768;

[[noreturn]] void DialogFailed(const char* dialog) {
  char code[16];
  std::snprintf(code, sizeof code, "%#lx", static_cast<unsigned long>(::CommDlgExtendedError()));
  throw RuntimeError(errors::kNoDialog, std::string("the ") + dialog + " dialog failed with code " + code);
}

// CHOOSECOLORW has no title field: this hook sets the title from lCustData on
// WM_INITDIALOG.
UINT_PTR CALLBACK TitleColourDialog(HWND dialog, UINT message, WPARAM, LPARAM parameter) {
  if (message == WM_INITDIALOG) {
    const auto* choose = reinterpret_cast<const CHOOSECOLORW*>(parameter);
    ::SetWindowTextW(dialog, reinterpret_cast<const wchar_t*>(choose->lCustData));
  }
  return 0;  // the dialog's default handling still runs
}

}  // namespace

std::optional<Text> Win32DialogDriver::ShowOpen(const OpenFileRequest& request) {
  const Text filters = FilterListOf(request.filter);
  std::vector<wchar_t> file(kFileNameCapacity, L'\0');
  request.file_name.copy(reinterpret_cast<char16_t*>(file.data()), file.size() - 1);

  OPENFILENAMEW open{};
  open.lStructSize = sizeof open;
  open.hwndOwner = owner_;
  open.lpstrFilter = filters.empty() ? nullptr : WideOf(filters);
  open.nFilterIndex = static_cast<DWORD>(request.filter_index);
  open.lpstrFile = file.data();
  open.nMaxFile = static_cast<DWORD>(file.size());
  open.lpstrInitialDir = request.initial_dir.empty() ? nullptr : WideOf(request.initial_dir);
  open.lpstrTitle = request.title.empty() ? nullptr : WideOf(request.title);
  // The flags as the program set them; a person can open only a file that
  // is there, as in the window on other systems.
  open.Flags = static_cast<DWORD>(request.flags) | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  if (::GetOpenFileNameW(&open)) return TextOfWide(file.data());
  if (::CommDlgExtendedError() != 0) DialogFailed("open-file");
  return std::nullopt;
}

std::optional<Colour> Win32DialogDriver::ShowColor(const ColorRequest& request) {
  CHOOSECOLORW choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = owner_;
  choose.rgbResult = static_cast<COLORREF>(request.color);
  choose.lpCustColors = custom_colours_.data();
  // CC_FULLOPEN: open with the custom-colour part showing, the red, green and
  // blue fields, so that any colour can be typed in. The program's flags are
  // the open-file dialog's, so they are not passed on.
  choose.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ENABLEHOOK;
  choose.lCustData = reinterpret_cast<LPARAM>(WideOf(request.title));
  choose.lpfnHook = TitleColourDialog;
  if (::ChooseColorW(&choose)) return static_cast<Colour>(choose.rgbResult & 0x00FFFFFF);
  if (::CommDlgExtendedError() != 0) DialogFailed("colour");
  return std::nullopt;
}

Text FilterListOf(const Text& filter) {
  if (filter.empty()) return Text();
  Text list = filter;
  std::replace(list.begin(), list.end(), u'|', u'\0');
  list.push_back(u'\0');
  list.push_back(u'\0');
  return list;
}

}  // namespace pic2bmp
