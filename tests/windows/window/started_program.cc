#include "started_program.h"

#include <stdexcept>
#include <thread>

namespace pic2bmp::test {

StartedProgram::StartedProgram(const std::filesystem::path& program, const std::wstring& command_line,
                               const std::filesystem::path& folder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // No standard handles, as a desktop hands none: Wine would otherwise pass
  // on this test's own, the pipes ctest reads.
  startup.dwFlags = STARTF_USESTDHANDLES;
  // CreateProcessW may write into the command line it is given.
  std::wstring writable = command_line;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &started)) {
    throw std::runtime_error("cannot start " + program.string());
  }
  ::CloseHandle(started.hThread);
  process_ = started.hProcess;
  id_ = started.dwProcessId;
}

StartedProgram::~StartedProgram() {
  if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_, 255);
    ::WaitForSingleObject(process_, INFINITE);
  }
  ::CloseHandle(process_);
}

std::optional<DWORD> StartedProgram::Wait(std::chrono::milliseconds timeout) {
  if (::WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD status = 0;
  ::GetExitCodeProcess(process_, &status);
  return status;
}

bool WaitUntilGone(HWND window, std::chrono::milliseconds timeout) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  while (::IsWindow(window)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace pic2bmp::test
