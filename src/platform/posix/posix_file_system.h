#pragma once

// The POSIX file system's parts that its tests reach as well: how its
// replacement files begin, and the writer behind their WriteAt().

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "platform/file_system.h"

namespace pic2bmp {

// How the replacement files of StartReplacing() begin.
enum class ReplacementFileNaming {
  // Unnamed until complete where the file system can have them (O_TMPFILE),
  // as SystemFileSystem() makes them.
  kUnnamedWherePossible,
  // Named from the start, as on a file system without unnamed files (FUSE,
  // some network file systems), wherever the folder is.
  kNamedFromTheStart,
};

// How often a named replacement file's modification time is renewed while
// it is written, well within kReplacementFileAbandonedAfter.
inline constexpr std::chrono::seconds kReplacementFileTouchInterval{30};

// The operating system's file system, with its replacement files made as
// `naming` says, and named ones renewed every `touch_interval`.
std::unique_ptr<FileSystem> MakePosixFileSystem(
    ReplacementFileNaming naming, std::chrono::milliseconds touch_interval = kReplacementFileTouchInterval);

// The writer behind a replacement file's WriteAt() (background_writer.cc).
// Writes parts of an open file at their offsets on a thread of its own, so
// that the disk works while the caller goes on making the rest. Where no
// thread can be had (a process limit reached), each part is written at once
// in the caller's thread instead. Putting the file on the disk is the
// caller's: one flush once everything is written.
class BackgroundWriter {
 public:
  // Starts `body` on a new thread; throws std::system_error where it cannot.
  using ThreadStart = std::thread (*)(std::function<void()> body);
  // A thread that takes no signal.
  static std::thread StartThreadWithoutSignals(std::function<void()> body);

  // `fd` stays the caller's, open until Finish() or the destructor returns.
  explicit BackgroundWriter(int fd, ThreadStart start_thread = StartThreadWithoutSignals);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Stops at once: what was not written yet is discarded. Returns once the
  // thread has ended, so that nothing reads the parts any more.
  ~BackgroundWriter();

  // Queues `bytes` for `offset`. They must stay as they are until Finish()
  // or the destructor returns.
  void Add(uint64_t offset, std::span<const uint8_t> bytes);
  // Waits until everything added is written and stops the thread. Returns
  // 0, or the error number of the first write that failed (the writing
  // stops there, and what is added after is discarded).
  int Finish();

 private:
  struct Part {
    uint64_t offset;
    std::span<const uint8_t> bytes;
  };

  void WriteParts();
  // Writes `part` and starts sending it on to the disk. 0 or an error number.
  int WritePart(const Part& part);

  const int fd_;
  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<Part> parts_;
  bool stopping_ = false;
  int error_ = 0;
  // Last: it starts once the rest is set up. Not joinable when no thread
  // could be started.
  std::thread writer_;
};

}  // namespace pic2bmp
