#include "platform/run_time.h"

#include <cstdio>
#include <string>

namespace pic2bmp {

void WriteErrorLine(const RuntimeError& error) {
  std::string line = "error " + std::to_string(error.number()) + ": " + BytesFromText(error.description());
  if (!error.detail().empty()) line += " (" + error.detail() + ")";
  WriteDiagnostic(line);
}

void WriteDiagnostic(const std::string& message) {
  const std::string line = "pic2bmp: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace pic2bmp
