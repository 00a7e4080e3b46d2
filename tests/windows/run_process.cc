#include "run_process.h"

#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/windows/system_message.h"

namespace pic2bmp::test {
namespace {

const wchar_t* Wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  void Close() {
    if (handle_) ::CloseHandle(handle_);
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

std::string ReadToEnd(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Started, not waited for. Returns the process's handle.
HANDLE Start(const Text& program, const Text& command_line, HANDLE output, HANDLE error) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = error;
  // CreateProcessW may write into the command line it is given.
  Text writable = command_line;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(Wide(program), reinterpret_cast<wchar_t*>(writable.data()), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &process)) {
    Fail("cannot start " + BytesFromText(program));
  }
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

DWORD ExitStatus(HANDLE process) {
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  return status;
}

}  // namespace

DWORD StartAndWait(const Text& program, const Text& command_line, HANDLE output, HANDLE error) {
  Handle process;
  *process.out() = Start(program, command_line, output, error);
  ::WaitForSingleObject(process.get(), INFINITE);
  return ExitStatus(process.get());
}

ProcessResult RunProcess(const Text& program, const Text& command_line, DWORD timeout_ms) {
  Handle output_read, output_write, error_read, error_write, process;
  {
    // A child inherits every inheritable handle there is when it starts:
    // another thread's pipe ends among them, whose readers would then wait
    // for this child too. Each call's ends are inheritable only while its
    // own child starts.
    static std::mutex starting;
    const std::lock_guard<std::mutex> one_at_a_time(starting);
    MakePipe(output_read, output_write);
    MakePipe(error_read, error_write);
    *process.out() = Start(program, command_line, output_write.get(), error_write.get());
    output_write.Close();
    error_write.Close();
  }
  ProcessResult result;
  // Both pipes are drained while the child runs, so that it never blocks on
  // a full one. Each reader ends when the child, holding the last write
  // end, exits.
  std::thread output_reader([&] { result.output = ReadToEnd(output_read.get()); });
  std::thread error_reader([&] { result.error = ReadToEnd(error_read.get()); });
  if (::WaitForSingleObject(process.get(), timeout_ms) == WAIT_TIMEOUT) {
    result.timed_out = true;
    ::TerminateProcess(process.get(), 124);
    ::WaitForSingleObject(process.get(), INFINITE);
  }
  output_reader.join();
  error_reader.join();
  result.status = ExitStatus(process.get());
  return result;
}

Text OwnFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  Text folder(reinterpret_cast<const char16_t*>(path), length);
  return folder.substr(0, folder.find_last_of(u"\\/") + 1);
}

}  // namespace pic2bmp::test
