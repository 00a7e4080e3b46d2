// gui_caller.exe <program> <line>
// A desktop program as the callers of pic2bmp are: in the Windows subsystem,
// with no console of its own and no standard streams to hand on. Starts
// <program> with the command line "<program>" <line> in the working folder,
// giving it no standard handles, waits, and ends with its exit status (65
// if it has a console itself, 64 without a program, 70 if the program
// cannot start). With
// PIC2BMP_CALLER_ERROR_FILE set, it hands the program that file as its
// standard error instead, as a caller that keeps the program's reports does.
#include <windows.h>

#include <string>

#include "platform/process.h"

int main() {
  using namespace pic2bmp;
  if (::GetConsoleWindow()) return 65;
  // The program's path is the first word, quoted by Wine if it must be; the
  // program gets what follows as it is.
  const TextView arguments = CommandLineTail(reinterpret_cast<const char16_t*>(::GetCommandLineW()));
  const TextView line = CommandLineTail(arguments);
  TextView program = arguments.substr(0, arguments.size() - line.size());
  while (!program.empty() && (program.back() == u' ' || program.back() == u'\t')) program.remove_suffix(1);
  if (program.size() >= 2 && program.front() == u'"' && program.back() == u'"') {
    program = program.substr(1, program.size() - 2);
  }
  if (program.empty()) return 64;
  // wchar_t is UTF-16 on Windows, as the program's text is.
  const std::wstring program_path(program.begin(), program.end());
  std::wstring command_line = L"\"" + program_path + L"\" ";
  command_line.append(line.begin(), line.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // No standard handles unless one is asked for: Wine would otherwise pass
  // on the ones this caller got from the shell that started it.
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE error_file = INVALID_HANDLE_VALUE;
  wchar_t error_path[MAX_PATH];
  const DWORD error_path_length = ::GetEnvironmentVariableW(L"PIC2BMP_CALLER_ERROR_FILE", error_path, MAX_PATH);
  if (error_path_length > 0 && error_path_length < MAX_PATH) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    error_file = ::CreateFileW(error_path, GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (error_file == INVALID_HANDLE_VALUE) return 70;
    startup.hStdError = error_file;
  }
  PROCESS_INFORMATION started{};
  const BOOL inherit = error_file != INVALID_HANDLE_VALUE;
  if (!::CreateProcessW(program_path.c_str(), command_line.data(), nullptr, nullptr,
                        inherit, 0, nullptr, nullptr, &startup, &started)) {
    return 70;
  }
  if (inherit) ::CloseHandle(error_file);
  ::CloseHandle(started.hThread);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(started.hProcess, &status);
  ::CloseHandle(started.hProcess);
  return static_cast<int>(status);
}
