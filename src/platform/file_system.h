#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/byte_source.h"
#include "platform/text.h"

namespace pic2bmp {

// Why a file operation failed, in the terms the errors this program reports
// are chosen by.
enum class FileFailure {
  kNotFound,      // no such file, or a folder on its path is missing
  kAccessDenied,  // permissions, a read-only file, a folder in the way, a file in use
  kDiskFull,      // no space left, or a quota reached
  kInvalidName,   // a name the system cannot take (an empty one, a NUL inside)
  kFailed,        // any other failure of the system (an I/O error)
};

const char* FileFailureName(FileFailure failure);

// A file operation that failed. The message is the reason: the system's
// own ("Permission denied"), or where that does not say which obstacle it
// was, plain words with the system's reason after them ("tmpPic.bmp is
// read-only (Permission denied)"). It names no path: whoever reports it
// names the file already.
class FileError : public std::runtime_error {
 public:
  FileError(FileFailure failure, const std::string& reason) : std::runtime_error(reason), failure_(failure) {}
  FileFailure failure() const { return failure_; }

 private:
  FileFailure failure_;
};

// A replacement file: written beside the target and renamed over it only
// once it is complete, so that a reader of the target sees the old file or
// the new one, never a partly written one. Destroying it before Replace()
// has succeeded deletes it and leaves the target alone.
class ReplacementFile {
 public:
  virtual ~ReplacementFile() = default;
  // Writes the start of `bytes`; returns how many were written, at least
  // one. Throws FileError.
  virtual size_t Write(std::span<const uint8_t> bytes) = 0;
  // Writes all of `bytes` at `offset` (as pwrite does), which may lie beyond
  // what is written so far, and flushes them to the disk, both possibly on a
  // background thread while the caller goes on: `bytes` must then stay
  // unchanged until Flush() returns or the file is destroyed. Flush()
  // reports a failure of those writes and has little left to flush. Only for
  // files of a file system whose WritesAtOffsets() is true. Throws FileError.
  virtual void WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
  // Flushes what was written to the disk (fdatasync, FlushFileBuffers), so
  // that a power cut after Replace() cannot leave the target truncated.
  // Throws FileError.
  virtual void Flush() = 0;
  // Renames the replacement file over the target atomically. Call once, after
  // Flush(). Throws FileError; the target is then as it was.
  virtual void Replace() = 0;
};

// A replacement file on disk is named after its target: "." + the target's
// name + "." + six letters or digits (".tmpPic.bmp.Xy3kQ9"), on every
// system. A file of that name that no running conversion holds, and that
// nobody has written or touched for kReplacementFileAbandonedAfter, was left
// by one that was killed, and a save in that folder removes it; the one
// pattern keeps that sweep to our own files. The time counts as well as the
// hold because a hold does not show through every path to a folder (a FUSE
// mount of it, a share served from a folder that programs on the server
// write too), while a file's time does; a live conversion keeps its file's
// time fresh. For the names of either system: bytes on POSIX, UTF-16 on
// Windows.
inline constexpr std::chrono::minutes kReplacementFileAbandonedAfter{5};

// A fresh replacement file name for `base` in `folder` (empty, or a path
// ending in a separator).
std::string ReplacementFileName(std::string_view folder, std::string_view base);
std::u16string ReplacementFileName(std::u16string_view folder, std::u16string_view base);

// Whether `file_name` (no folder) is a replacement file name for `base`.
bool IsReplacementFileName(std::string_view file_name, std::string_view base);
bool IsReplacementFileName(std::u16string_view file_name, std::u16string_view base);

// The files the program reads and writes, and the working directory that
// relative names resolve against. The system's own implementation is
// SystemFileSystem(); tests use one in memory.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // What separates folders in a path.
  virtual char16_t FolderSeparator() const = 0;
  // Opens a regular file for reading (a folder is refused as kAccessDenied).
  // Throws FileError.
  virtual std::unique_ptr<ByteSource> OpenForReading(const Text& path) = 0;
  // Starts replacing `target` (or creating it): a replacement file beside
  // it, with the permissions of the file it replaces. A folder or a read-only file in
  // the target's place is refused as kAccessDenied. Throws FileError.
  virtual std::unique_ptr<ReplacementFile> StartReplacing(const Text& target) = 0;
  // Whether the replacement files of StartReplacing() take WriteAt(): whether a file
  // can be written at any offset, out of order, while its content is still
  // being produced.
  virtual bool WritesAtOffsets() const { return false; }
  // The working directory; empty if it cannot be read.
  virtual Text CurrentDirectory() = 0;
  // Makes `directory` the working directory (on systems with drive letters,
  // its drive the current drive first). Returns false if it failed.
  virtual bool SetCurrentDirectory(const Text& directory) = 0;
  // `path` as a full path, for a person to read: a relative one joined to
  // the working directory (on Windows also made whole, drive and all, and
  // its "." and ".." resolved). Unchanged if it cannot be made full.
  virtual Text FullPath(const Text& path);
};

// The operating system's file system.
FileSystem& SystemFileSystem();

}  // namespace pic2bmp
