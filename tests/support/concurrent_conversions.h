#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/run_program.h"

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace pic2bmp::test {

// Many conversions into one folder at once, while a reader reads the bitmap
// over and over as a caller would: the way to see that a bitmap is replaced
// whole, never torn or mixed, and that no conversion fails because another
// is writing the same bitmap.
struct ConcurrentConversions {
  int processes = 0;  // each converts a picture of its own, `rounds` times
  int rounds = 0;
  std::chrono::milliseconds timeout = std::chrono::minutes(1);  // for each conversion
  // The reader's pause after each read, with the file closed, for a system
  // where a file that is open cannot be replaced.
  std::chrono::milliseconds pause_between_reads{0};
};

struct ConcurrentOutcome {
  BitmapsBySize expected;  // each picture's bitmap
  std::vector<std::vector<ProgramResult>> runs;  // by picture, one a round
  int reads = 0;  // reads that found a bitmap
  std::vector<std::string> bad_reads;  // why a read was none of the bitmaps
};

// Writes the pictures into `folder`, opaque PNGs of distinct sizes, so that
// a bitmap's size tells which it is and its pixels must then be that
// picture's exactly, and converts them all at once on the PNG route.
ConcurrentOutcome ConvertConcurrently(const std::filesystem::path& folder, const ConcurrentConversions& plan);

#if !defined(_WIN32)
// The folder `source` reached through a second path, `mirror`, while this
// lives: a FUSE mount of it (bindfs), as a share or a container's volume
// served through FUSE reaches a folder. A lock (flock) taken through one
// path does not show through the other. `mounted()` says whether it could be
// made: bindfs installed, FUSE permitted.
class FolderMirror {
 public:
  FolderMirror(const std::filesystem::path& source, const std::filesystem::path& mirror);
  ~FolderMirror();
  FolderMirror(const FolderMirror&) = delete;
  FolderMirror& operator=(const FolderMirror&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path mirror_;
  bool mounted_ = false;
};

// A conversion started in the background, for a test to stop, signal or
// rob of its file at the moment it chooses: once its replacement file is
// open. Killed and waited for at the end if the test has not waited.
class BackgroundConversion {
 public:
  // Starts pic2bmp on `line` in `folder`; with `first_process`, as the first
  // process of a PID namespace of its own, as in a container (`unshare --pid
  // --fork --mount-proc`, which the test must have checked it may run:
  // CanRunAsFirstProcess). Throws std::runtime_error when it cannot start.
  BackgroundConversion(const std::string& line, const std::filesystem::path& folder, bool first_process = false);
  ~BackgroundConversion();
  BackgroundConversion(const BackgroundConversion&) = delete;
  BackgroundConversion& operator=(const BackgroundConversion&) = delete;

  // Waits until pic2bmp has a replacement file open in `folder` (unnamed or
  // named, as its path shows it there). False when it ended first or did not
  // within half a minute.
  bool WaitForReplacementFile(const std::filesystem::path& folder);
  // The replacement file's name in that folder, once it has one.
  std::string ReplacementFileName() const { return replacement_file_; }
  // Sends `signal` to pic2bmp itself (not to unshare).
  void Signal(int signal);
  // Waits for the end: the exit status (128 + the signal's number where a
  // signal ended it), and what it wrote to standard error.
  ProgramResult Wait();

 private:
  pid_t started_ = -1;   // pic2bmp, or unshare
  pid_t program_ = -1;   // pic2bmp
  std::filesystem::path err_;
  std::string replacement_file_;
};

// Whether this process may start a program as the first process of a PID
// namespace of its own (root, or user namespaces allowed).
bool CanRunAsFirstProcess();
#endif

}  // namespace pic2bmp::test
