// The POSIX part of RunProgram: fork and exec, the child's streams in files,
// its time kept by a watchdog thread.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/run_program.h"
#include "support/temp_dir.h"

extern char** environ;

namespace pic2bmp::test {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits until `child` has exited, without reaping it: while it is a zombie
// its process id cannot be handed to another process, so a watchdog that
// kills it late kills nothing else. False when it cannot wait.
bool WaitForExit(pid_t child) {
  siginfo_t info{};
  while (waitid(P_PID, child, &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProgramOptions& options) {
  TempDir capture;
  const std::string out_path = (capture / "out").string();
  const std::string err_path = (capture / "err").string();

  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> environment_texts;
  for (const auto& [name, value] : variables) environment_texts.push_back(name + "=" + value);
  std::vector<char*> child_environment;
  for (auto& text : environment_texts) child_environment.push_back(text.data());
  child_environment.push_back(nullptr);

  std::string program_name = program.string();
  std::vector<std::string> argument_texts = arguments;
  std::vector<char*> argv{program_name.data()};
  for (auto& text : argument_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  // Everything the child needs is made before the fork: between fork and
  // exec a child of a threaded process may only make system calls.
  const std::string working_directory = options.working_directory.string();
  int error_pipe[2] = {-1, -1};
  if (options.error_reader_gone && pipe(error_pipe) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start " + program_name);
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = options.error_reader_gone ? error_pipe[1] : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (options.error_reader_gone) close(error_pipe[0]);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    for (const int fd : {in, out, err}) {
      if (fd > 2) close(fd);
    }
    if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) _exit(127);
    if (options.address_space_limit) {
      const rlimit limit{*options.address_space_limit, *options.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    // As a program started from a shell has them, whatever this test ignores.
    signal(SIGXFSZ, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    execve(program_name.c_str(), argv.data(), child_environment.data());
    _exit(127);
  }

  // Both ends are closed before the program can write: its standard error
  // is a pipe with no reader.
  if (options.error_reader_gone) {
    close(error_pipe[0]);
    close(error_pipe[1]);
  }
  ProgramResult result;
  std::mutex lock;
  std::condition_variable exited;
  bool ended = false;
  std::thread watchdog;
  if (options.timeout) {
    const auto deadline = std::chrono::steady_clock::now() + *options.timeout;
    watchdog = std::thread([&, deadline] {
      std::unique_lock<std::mutex> held(lock);
      if (!exited.wait_until(held, deadline, [&] { return ended; })) {
        kill(child, SIGKILL);
        result.timed_out = true;
      }
    });
  }
  const bool waited = WaitForExit(child);
  {
    const std::lock_guard<std::mutex> held(lock);
    ended = true;
  }
  exited.notify_one();
  if (watchdog.joinable()) watchdog.join();
  if (!waited) throw std::runtime_error("cannot wait for " + program_name);
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot reap " + program_name);
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.out = Slurp(out_path);
  result.err = Slurp(err_path);
  return result;
}

}  // namespace pic2bmp::test
