#pragma once

#include <string_view>

#include "platform/text.h"

namespace pic2bmp {

// The command line after the program's name, as one text. Where the system
// keeps the command line as it was typed (Windows), that text; where it
// hands the arguments over already split (POSIX), they are joined again by
// single spaces: a caller that passes the whole line as one argument gets it
// exactly, and no arguments at all give the empty text.
Text ProcessArgumentString(int argc, char** argv);

// Sets the process up the way the program reports: a failed write is an
// error it can report rather than a signal that kills it (on POSIX SIGXFSZ
// and SIGPIPE are ignored, so a write past the file-size limit fails with
// EFBIG, "File too large", and one to a pipe whose reader has gone with
// EPIPE, "Broken pipe"). Called once, at the start.
void PrepareProcess();

// Whether the environment names a display for the window to appear on
// (DISPLAY or WAYLAND_DISPLAY on POSIX; Windows always has its desktop).
bool DisplayNamed();

// What standard error leads to, as far as who reads the program's reports.
enum class ErrorStream {
  kNone,      // there is none: closed, or a Windows-subsystem program given none
  kTerminal,  // a terminal, or on Windows a console, that a person watches
  kCaptured,  // a pipe (a socket too on POSIX) or a regular file: the caller reads it
  kOther,     // anything else, the null device among them
};
ErrorStream StandardErrorStream();

// Whether an error that ends the program is shown to a person in a box as
// well as on standard error: where there is a display (DisplayNamed) and no
// caller reads standard error (a pipe, a file: the caller has the report
// already and waits for the program to end, which a box would hold up until
// someone answered it), and never from the Windows console program, whose
// console shows the line to its person.
bool ErrorBoxWanted();

// Writes `bytes`, UTF-8 text, to standard error as one piece, at once. A
// Windows console is handed the text through its wide-character call, so that
// it shows every character whatever its code page; anything else, a pipe or a
// file above all, gets the UTF-8 bytes as they are.
void WriteToStandardError(std::string_view bytes);

// How many processors this process may run on: those of its affinity mask
// (taskset, a container's cpuset, a job object), at least 1. What a decoder
// asks before it spreads a picture over threads.
int UsableProcessors();

// Standard error led to the null device while it lives, for a library that
// writes lines of its own there on bad input (libjxl, as Debian builds it,
// prints a line for each check that fails), where the caller reads the
// program's one-line report. Whatever the process had written before is
// flushed first, and standard error is put back as it was on the way out.
// For the thread that calls the library, with no other thread writing to
// standard error meanwhile.
class StandardErrorSilenced {
 public:
  StandardErrorSilenced();
  StandardErrorSilenced(const StandardErrorSilenced&) = delete;
  StandardErrorSilenced& operator=(const StandardErrorSilenced&) = delete;
  ~StandardErrorSilenced();

 private:
  // The descriptor that held standard error before; -1 when it was left
  // alone (none was open).
  int saved_ = -1;
};

#ifdef _WIN32
// What follows the program's name in a Windows command line, the way Windows
// itself splits the name off: a name that starts with a quote runs to the
// next quote, any other name to the first space or tab; the one space or tab
// that separates it from what follows goes with it. The rest is returned
// exactly as it was typed, quotes, further spaces and all, so that a line of
// blanks after the name is blanks still, not the empty line.
//
// CreateProcess also runs a line whose unquoted name holds spaces
// (C:\Program Files\pic2bmp\pic2bmp.exe /sport ...): it tries each blank in
// turn as the name's end until a program is found. So where the line starts
// with `program_path`, the program's own full path as Windows resolved it
// (GetModuleFileNameW), with or without its ".exe" and followed by a blank or
// nothing, that whole path is the name. Windows compares names without
// regard to case; so does this, for the letters A to Z.
TextView CommandLineTail(TextView command_line, TextView program_path = {});

// What `handle` leads to, as StandardErrorStream tells it of standard error.
ErrorStream StreamOfHandle(void* handle);

// WriteToStandardError's work, on `handle`; false when the system refused the
// write.
bool WriteTextTo(void* handle, std::string_view bytes);

// Whether this executable is a console program (pic2bmp.com), not one of the
// Windows subsystem (pic2bmp.exe): its subsystem, as its own header says.
bool IsConsoleProgram();
#else
// What the open file `descriptor` is, as StandardErrorStream tells it of
// standard error.
ErrorStream StreamOfDescriptor(int descriptor);
#endif

}  // namespace pic2bmp
