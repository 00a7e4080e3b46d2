#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "platform/text.h"
#else
#include <sys/resource.h>

#include <map>
#endif

namespace pic2bmp::test {

struct ProgramResult {
  int status = -1;  // its exit status; on POSIX 128 + the signal's number when a signal ended it
  bool timed_out = false;  // ended by the test when its time was up
  std::string out;
  std::string err;
};

struct ProgramOptions {
  // The child's working directory; empty: the test's own.
  std::filesystem::path working_directory;
  // Ended when it runs longer (SIGKILL; on Windows TerminateProcess, status
  // 124): a run that hangs fails its own test in a minute instead of holding
  // up the suite. nullopt lets it run as long as it takes.
  std::optional<std::chrono::milliseconds> timeout = std::chrono::minutes(1);
#if !defined(_WIN32)
  // Variables to set (a value) or remove (nullopt) for the child.
  std::map<std::string, std::optional<std::string>> environment;
  // Limits set in the child before the program starts: the bytes of address
  // space it may reserve, and the size past which its file writes fail, as
  // `ulimit -f` sets it (the signal SIGXFSZ keeps its default action).
  std::optional<rlim_t> address_space_limit;
  std::optional<rlim_t> file_size_limit;
  // Standard error is a pipe whose reader has gone: a write to it fails,
  // and SIGPIPE keeps its default action. `err` stays empty.
  bool error_reader_gone = false;
#endif
};

// Runs `program` with `arguments` (without the program's name), waits for it
// and collects what it wrote to its standard output and error. Standard
// input is the null device. Safe to call from several threads at once.
//
// POSIX hands each argument over as it is. Windows hands a program one
// command line: there it is the program's path in quotes, then each argument
// after one space, as written and unquoted. Either way the program's
// argument string is the arguments joined by single spaces, and a test that
// passes a caller's whole line as one argument reads the same on both.
ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProgramOptions& options = {});

#if defined(_WIN32)
// `program` started with exactly `command_line`, whose first word names the
// program however the caller chooses to write it; otherwise as RunProgram.
ProgramResult RunCommandLine(const std::filesystem::path& program, const Text& command_line,
                             const ProgramOptions& options = {});

// `program` started with exactly `command_line` on this process's own
// standard input, output and error, as a shell starts a program, and waited
// for as long as it runs. Returns its exit status. Throws
// std::runtime_error when it cannot start.
int RunSharingStreams(const std::filesystem::path& program, const Text& command_line);
#endif

// The command line of a conversion of `picture` on the PNG route (drawn
// over `back`) and on the JPG route, as a calling program writes it.
std::string PngRouteLine(const std::string& picture, const std::string& back = "255");
std::string JpgRouteLine(const std::string& picture, const std::string& back = "0");

// The pic2bmp executable of this build; under Wine on drive Z:, the Unix
// root, where the build is.
std::filesystem::path Pic2bmpExecutable();
// A file of the source tree, such as "samples/logo.png".
std::filesystem::path SourceFile(const std::string& relative);

}  // namespace pic2bmp::test
