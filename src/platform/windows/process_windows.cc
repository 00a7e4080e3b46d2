#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include <algorithm>

#include "platform/process.h"

namespace pic2bmp {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t FoldedCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether `line` starts with `name` (letters A to Z in either case) followed
// by a blank or the end of the line.
bool StartsWithName(TextView line, TextView name) {
  if (name.empty() || line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (FoldedCase(line[i]) != FoldedCase(name[i])) return false;
  }
  return line.size() == name.size() || IsBlank(line[name.size()]);
}

// Where the program's name ends in `command_line`.
size_t NameEnd(TextView command_line, TextView program_path) {
  if (!command_line.empty() && command_line[0] == u'"') {
    // No escapes inside the name: file names cannot hold a quote.
    const size_t closing = command_line.find(u'"', 1);
    return closing == TextView::npos ? command_line.size() : closing + 1;
  }
  if (StartsWithName(command_line, program_path)) return program_path.size();
  // A caller may leave out the ".exe", as CreateProcess adds it.
  constexpr TextView kExtension = u".exe";
  if (program_path.size() > kExtension.size()) {
    const TextView stem = program_path.substr(0, program_path.size() - kExtension.size());
    if (StartsWithName(program_path.substr(stem.size()), kExtension) && StartsWithName(command_line, stem)) {
      return stem.size();
    }
  }
  size_t at = 0;
  while (at < command_line.size() && !IsBlank(command_line[at])) ++at;
  return at;
}

// The program's own full path as Windows resolved it; empty if it cannot be
// read.
Text ProgramPath() {
  Text path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                              static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that does not fit is cut short and fills the whole buffer.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 0x8000) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

TextView CommandLineTail(TextView command_line, TextView program_path) {
  size_t at = NameEnd(command_line, program_path);
  if (at < command_line.size() && IsBlank(command_line[at])) ++at;
  return command_line.substr(at);
}

// Windows keeps the command line as the caller wrote it; the C run time's
// split of it into argv is not the text the caller typed.
Text ProcessArgumentString(int, char**) {
  // wchar_t is UTF-16 on Windows, so the system's text is ours as it is.
  const auto* line = reinterpret_cast<const char16_t*>(::GetCommandLineW());
  return Text(CommandLineTail(line, ProgramPath()));
}

// Windows raises no signal for a failed write, and the reports go to
// standard error's handle itself (WriteToStandardError), past the C run
// time's text mode: there is nothing to prepare. A Windows-subsystem program
// whose caller gave it no standard error has none: its reports go nowhere.
void PrepareProcess() {}

// A window appears on the desktop the process belongs to; whether one can be
// made is known only by trying.
bool DisplayNamed() { return true; }

ErrorStream StreamOfHandle(void* handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ErrorStream::kNone;
  // GetFileType leaves the last error as it was when it succeeds, and an
  // unknown type is told from a failure by it alone.
  ::SetLastError(NO_ERROR);
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE:
    case FILE_TYPE_DISK:
      return ErrorStream::kCaptured;
    case FILE_TYPE_CHAR: {
      // The null device and serial ports are character devices too; only a
      // console has a console mode.
      DWORD mode = 0;
      return ::GetConsoleMode(handle, &mode) ? ErrorStream::kTerminal : ErrorStream::kOther;
    }
    case FILE_TYPE_UNKNOWN:
      return ::GetLastError() == NO_ERROR ? ErrorStream::kOther : ErrorStream::kNone;
  }
  return ErrorStream::kOther;
}

ErrorStream StandardErrorStream() { return StreamOfHandle(::GetStdHandle(STD_ERROR_HANDLE)); }

// Every session has a desktop: DisplayNamed always holds.
bool ErrorBoxWanted() { return StandardErrorStream() != ErrorStream::kCaptured && !IsConsoleProgram(); }

// A console turns the bytes written to it into characters by its code page
// (437 or 850 as a rule, 65001 only when someone has typed chcp 65001, and
// even then not every version of Windows shows all of UTF-8): only its
// wide-character call shows every character of a path as it is.
bool WriteTextTo(void* handle, std::string_view bytes) {
  if (StreamOfHandle(handle) != ErrorStream::kTerminal) {
    DWORD written = 0;
    while (!bytes.empty()) {
      if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) {
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }
  // wchar_t is UTF-16 on Windows, as Text is.
  const Text text = TextFromBytes(bytes);
  TextView rest = text;
  while (!rest.empty()) {
    // Older consoles refuse a single write of more than some 64 KB; a piece
    // never ends between the two halves of a character.
    size_t piece = std::min<size_t>(rest.size(), 8192);
    if (piece < rest.size() && rest[piece - 1] >= 0xD800 && rest[piece - 1] <= 0xDBFF) --piece;
    DWORD written = 0;
    if (!::WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(rest.data()), static_cast<DWORD>(piece), &written,
                         nullptr) ||
        written == 0) {
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

// Past the C run time's stderr, which would hand a console the bytes.
void WriteToStandardError(std::string_view bytes) { WriteTextTo(::GetStdHandle(STD_ERROR_HANDLE), bytes); }

bool IsConsoleProgram() {
  const auto* image = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
  const auto* dos_header = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos_header->e_lfanew);
  return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

int UsableProcessors() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) || process_mask == 0) return 1;
  int count = 0;
  for (; process_mask; process_mask &= process_mask - 1) ++count;
  return count;
}

// The C library's standard error, where a library's fprintf goes: its
// descriptor 2, which _dup2 also makes the process's standard error handle.
StandardErrorSilenced::StandardErrorSilenced() {
  std::fflush(stderr);
  const int null_device = _open("NUL", _O_WRONLY);
  if (null_device < 0) return;
  saved_ = _dup(2);
  if (saved_ >= 0 && _dup2(null_device, 2) != 0) {
    _close(saved_);
    saved_ = -1;
  }
  _close(null_device);
}

StandardErrorSilenced::~StandardErrorSilenced() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  _dup2(saved_, 2);
  _close(saved_);
}

}  // namespace pic2bmp
