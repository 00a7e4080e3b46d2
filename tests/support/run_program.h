#pragma once

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pic2bmp::test {

struct ProgramResult {
  int status = -1;  // exit status, or 128 + signal number
  bool timed_out = false;  // killed when its time was up
  std::string out;
  std::string err;
};

struct ProgramOptions {
  std::filesystem::path working_directory;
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
  // Killed with SIGKILL when it runs longer.
  std::optional<std::chrono::milliseconds> timeout;
};

// Runs `program` with `arguments` (without the program's name), waits for it
// and collects what it printed. Standard input is /dev/null.
ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProgramOptions& options = {});

// The command line of a conversion of `picture` on the PNG route (drawn
// over `back`) and on the JPG route, as a calling program writes it.
std::string PngRouteLine(const std::string& picture, const std::string& back = "255");
std::string JpgRouteLine(const std::string& picture, const std::string& back = "0");

// The built pic2bmp executable of this build.
std::filesystem::path Pic2bmpExecutable();
// A file of the source tree, such as "samples/logo.png".
std::filesystem::path SourceFile(const std::string& relative);

}  // namespace pic2bmp::test
