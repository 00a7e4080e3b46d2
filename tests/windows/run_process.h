#pragma once

#include <windows.h>

#include <string>

#include "platform/text.h"

namespace pic2bmp::test {

// Starts `program` with exactly `command_line` as its command line (Windows
// passes one string; the program's name in it is whatever the caller
// writes), with the given standard output and error, and waits for it.
// Returns its exit status. Throws std::runtime_error when it cannot start.
DWORD StartAndWait(const Text& program, const Text& command_line, HANDLE output, HANDLE error);

struct ProcessResult {
  DWORD status = 0;
  std::string output;
  std::string error;
  bool timed_out = false;  // it was still running after the time it was given, and was ended
};

// StartAndWait with both streams gathered, for at most `timeout_ms`
// milliseconds. Safe to call from several threads at once.
ProcessResult RunProcess(const Text& program, const Text& command_line, DWORD timeout_ms = 60'000);

// The path of the running executable's folder, ending in "\".
Text OwnFolder();

}  // namespace pic2bmp::test
