#pragma once

// The errors the program raises and how it ends: every error's number and
// text in one table, the error raised by name from it, the ways a failing
// step is handled, the exit statuses, and the lines that report an error on
// standard error.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/process.h"
#include "platform/text.h"

namespace pic2bmp {

// One error the program raises, as every report of it shows it.
struct ErrorKind {
  int number;
  const char16_t* source;       // the part of the program the report names
  const char16_t* description;  // the text after the number
};

// Source of the errors raised by the run time itself.
inline constexpr char16_t kRunTimeSource[] = u"pic2bmp";

// Every error the program raises. The numbers and texts are the ones that
// programs written against such a run time expect, byte for byte.
namespace errors {
inline constexpr ErrorKind kOutOfMemory{7, kRunTimeSource, u"Out of memory"};
inline constexpr ErrorKind kInternalError{51, kRunTimeSource, u"Internal error"};
inline constexpr ErrorKind kFileNotFound{53, kRunTimeSource, u"File not found"};
inline constexpr ErrorKind kDiskFull{61, kRunTimeSource, u"Disk full"};
inline constexpr ErrorKind kPathFileAccess{75, kRunTimeSource, u"Path/File access error"};
inline constexpr ErrorKind kPathNotFound{76, kRunTimeSource, u"Path not found"};
inline constexpr ErrorKind kInvalidPropertyValue{380, kRunTimeSource, u"Invalid property value"};
inline constexpr ErrorKind kInvalidPicture{481, kRunTimeSource, u"Invalid picture"};
// The picture's path follows: "Error loading picture /x/logo.png".
inline constexpr ErrorKind kErrorLoadingPicture{999, u"GDI+ Module", u"Error loading picture "};
inline constexpr ErrorKind kDialogCancelled{32755, u"CommonDialog", u"Cancel was selected."};
// A dialog was asked for and nothing can show one (no window).
inline constexpr ErrorKind kNoDialog{32765, u"CommonDialog", u"No dialog can be shown"};
}  // namespace errors

// An error raised through the run time, as the error policies see it.
// `detail` is not part of the error's identity: it says why (a decoder's
// reason, a system error) and goes into reports after the description.
class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(const ErrorKind& kind, std::string detail = {})
      : RuntimeError(kind, Text(), std::move(detail)) {}
  // An error about `subject`, which the description names at its end.
  RuntimeError(const ErrorKind& kind, const Text& subject, std::string detail = {})
      : number_(kind.number),
        source_(kind.source),
        description_(kind.description + subject),
        detail_(std::move(detail)),
        what_(BytesFromText(description_)) {
    if (!detail_.empty()) what_ += " (" + detail_ + ")";
  }

  int number() const { return number_; }
  const Text& source() const { return source_; }
  const Text& description() const { return description_; }
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return what_.c_str(); }

  // The file a failed load tried, for an error whose description does not
  // name it. Only the line on standard error names it; an error box shows
  // the description and detail alone, as it always has.
  const Text& file() const { return file_; }
  void set_file(const Text& file) { file_ = file; }

 private:
  int number_;
  Text source_;
  Text description_;
  std::string detail_;
  std::string what_;
  Text file_;
};

// Ends the program at once. Thrown rather than calling exit() so that it
// unwinds to main: files are closed, and tests can see it. Deliberately not a
// std::exception, so that no error policy can swallow it.
struct ProgramEnd {
  int status;
};

// Exit statuses of the program.
namespace exit_status {
inline constexpr int kSuccess = 0;
inline constexpr int kUncaughtError = 1;
inline constexpr int kSaveFailed = 2;
inline constexpr int kNoWindow = 3;
// A lone argument that looks like an option and is none (EX_USAGE of
// sysexits.h); a caller's keyword line never starts with '-'.
inline constexpr int kUnknownOption = 64;
}  // namespace exit_status

// The three ways a handler treats a failing step, one helper each, so that
// the policy is visible at the call.

// skip-on-error: the step is skipped as a whole; returns the error it
// skipped, if any, for callers that must tell someone.
template <typename Step>
std::optional<RuntimeError> SkipOnError(Step&& step) {
  try {
    step();
  } catch (const RuntimeError& error) {
    return error;
  }
  return std::nullopt;
}

// message-and-continue: a failing step shows a fixed message, then the
// handler goes on with its next step.
template <typename Step>
void MessageAndContinue(Step&& step, const std::function<void()>& show_message) {
  try {
    step();
  } catch (const RuntimeError&) {
    show_message();
  }
}

// A line of our own on standard error, prefixed with the program's name.
inline void WriteDiagnostic(const std::string& message) { WriteToStandardError("pic2bmp: " + message + "\n"); }

// The one line on standard error that reports an error which ended the
// program: "pic2bmp: error 999: Error loading picture /x/logo.png", or with
// the file it tried, "pic2bmp: error 53: File not found: /x/a.jpg (No such
// file or directory)". Every load error names its file before the reason.
inline void WriteErrorLine(const RuntimeError& error) {
  std::string line = "error " + std::to_string(error.number()) + ": " + BytesFromText(error.description());
  if (!error.file().empty()) line += ": " + BytesFromText(error.file());
  if (!error.detail().empty()) line += " (" + error.detail() + ")";
  WriteDiagnostic(line);
}

}  // namespace pic2bmp
