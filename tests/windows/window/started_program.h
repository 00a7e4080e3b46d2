#pragma once

// For tests only: a program started as a person's desktop starts it (no
// standard handles), left running while a test works its windows.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace pic2bmp::test {

class StartedProgram {
 public:
  // Starts `program` with exactly `command_line` in `folder`; throws
  // std::runtime_error when it cannot start.
  StartedProgram(const std::filesystem::path& program, const std::wstring& command_line,
                 const std::filesystem::path& folder);
  // Ends it if it still runs: a failed test leaves nothing waiting.
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  DWORD id() const { return id_; }
  // Its exit status once it has ended; nullopt if it still runs after
  // `timeout`.
  std::optional<DWORD> Wait(std::chrono::milliseconds timeout);

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// Waits until `window` is gone; false if it is still there after `timeout`.
bool WaitUntilGone(HWND window, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace pic2bmp::test
