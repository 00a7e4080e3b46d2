// The Windows part of RunProgram: CreateProcessW with an exact command line,
// the child's streams drained through pipes while it runs.
#include <windows.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/windows/system_message.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  void Close() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }

 private:
  HANDLE handle_ = nullptr;
};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + SystemMessage(::GetLastError()));
}

// A pipe whose write end the child inherits.
void MakePipe(Handle& read, Handle& write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(read.out(), write.out(), &inherit, 0)) Fail("CreatePipe");
  ::SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0);
}

// The null device, for the child to inherit as its standard input.
void OpenNull(Handle& input) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  *input.out() = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
  if (input.get() == INVALID_HANDLE_VALUE) Fail("cannot open NUL");
}

std::string ReadToEnd(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Started, not waited for. Returns the process's handle.
HANDLE Start(const fs::path& program, const Text& command_line, const fs::path& working_directory, HANDLE input,
             HANDLE output, HANDLE error) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  // CreateProcessW may write into the command line it is given.
  Text writable = command_line;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), reinterpret_cast<wchar_t*>(writable.data()), nullptr, nullptr, TRUE, 0,
                        nullptr, working_directory.empty() ? nullptr : working_directory.c_str(), &startup,
                        &process)) {
    Fail("cannot start " + PathBytes(program));
  }
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

int ExitStatus(HANDLE process) {
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  return static_cast<int>(status);
}

}  // namespace

ProgramResult RunProgram(const fs::path& program, const std::vector<std::string>& arguments,
                         const ProgramOptions& options) {
  Text line = u"\"";
  line += TextOf(program);
  line += u'"';
  for (const std::string& argument : arguments) {
    line += u' ';
    line += TextFromBytes(argument);
  }
  return RunCommandLine(program, line, options);
}

ProgramResult RunCommandLine(const fs::path& program, const Text& command_line, const ProgramOptions& options) {
  Handle input, output_read, output_write, error_read, error_write, process;
  {
    // A child inherits every inheritable handle there is when it starts:
    // another thread's pipe ends among them, whose readers would then wait
    // for this child too. Each call's ends are inheritable only while its
    // own child starts.
    static std::mutex starting;
    const std::lock_guard<std::mutex> one_at_a_time(starting);
    OpenNull(input);
    MakePipe(output_read, output_write);
    MakePipe(error_read, error_write);
    *process.out() =
        Start(program, command_line, options.working_directory, input.get(), output_write.get(), error_write.get());
    input.Close();
    output_write.Close();
    error_write.Close();
  }
  ProgramResult result;
  // Both pipes are drained while the child runs, so that it never blocks on
  // a full one. Each reader ends when the child, holding the last write
  // end, exits.
  std::thread output_reader([&] { result.out = ReadToEnd(output_read.get()); });
  std::thread error_reader([&] { result.err = ReadToEnd(error_read.get()); });
  const DWORD wait = options.timeout ? static_cast<DWORD>(options.timeout->count()) : INFINITE;
  if (::WaitForSingleObject(process.get(), wait) == WAIT_TIMEOUT) {
    result.timed_out = true;
    ::TerminateProcess(process.get(), 124);
    ::WaitForSingleObject(process.get(), INFINITE);
  }
  output_reader.join();
  error_reader.join();
  result.status = ExitStatus(process.get());
  return result;
}

int RunSharingStreams(const fs::path& program, const Text& command_line) {
  Handle process;
  *process.out() = Start(program, command_line, {}, ::GetStdHandle(STD_INPUT_HANDLE),
                         ::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
  ::WaitForSingleObject(process.get(), INFINITE);
  return ExitStatus(process.get());
}

}  // namespace pic2bmp::test
