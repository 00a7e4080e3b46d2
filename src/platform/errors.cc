#include "platform/errors.h"

#include <cstdio>
#include <utility>

namespace pic2bmp {

RuntimeError::RuntimeError(const ErrorKind& kind, std::string detail)
    : RuntimeError(kind, Text(), std::move(detail)) {}

RuntimeError::RuntimeError(const ErrorKind& kind, const Text& subject, std::string detail)
    : number_(kind.number),
      source_(kind.source),
      description_(kind.description + subject),
      detail_(std::move(detail)),
      what_(BytesFromText(description_)) {
  if (!detail_.empty()) what_ += " (" + detail_ + ")";
}

void WriteErrorLine(const RuntimeError& error) {
  std::string line = "error " + std::to_string(error.number()) + ": " + BytesFromText(error.description());
  if (!error.file().empty()) line += ": " + BytesFromText(error.file());
  if (!error.detail().empty()) line += " (" + error.detail() + ")";
  WriteDiagnostic(line);
}

void WriteDiagnostic(const std::string& message) {
  const std::string line = "pic2bmp: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace pic2bmp
