#pragma once

#include <functional>
#include <optional>

#include "platform/error.h"

namespace pic2bmp {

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

// The one line on standard error that reports an error which ended the
// program: "pic2bmp: error 999: Error loading picture /x/logo.png".
void WriteErrorLine(const RuntimeError& error);

// A line of our own on standard error, prefixed with the program's name.
void WriteDiagnostic(const std::string& message);

}  // namespace pic2bmp
