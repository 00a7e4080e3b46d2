#pragma once

#include "platform/text.h"
#include "run_process.h"

namespace pic2bmp::test {

// This build's pic2bmp.exe, as a Windows path.
Text Pic2bmpProgram();

// Runs `program` as a caller does: its quoted path, then, after one space,
// `argument_string` exactly as given (nothing after the name when it is
// empty).
ProcessResult RunNamed(const Text& program, const Text& argument_string, DWORD timeout_ms = 60'000);

// RunNamed with this build's pic2bmp.exe.
ProcessResult RunPic2bmp(const Text& argument_string, DWORD timeout_ms = 60'000);

}  // namespace pic2bmp::test
