#include "support/concurrent_conversions.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#endif

#include <atomic>
#include <chrono>
#include <thread>

#include "support/rgba_image.h"
#include "support/stored_png.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {

namespace fs = std::filesystem;

ConcurrentOutcome ConvertConcurrently(const fs::path& folder, const ConcurrentConversions& plan) {
  ConcurrentOutcome outcome;
  std::vector<std::string> lines;
  for (int i = 0; i < plan.processes; ++i) {
    const RgbaImage picture = TestPattern(200 + 17 * i, 150 + 11 * i);
    std::vector<uint8_t> rgb;
    for (size_t p = 0; p < picture.rgba.size(); p += 4) rgb.insert(rgb.end(), &picture.rgba[p], &picture.rgba[p] + 3);
    const fs::path path = folder / ("picture" + std::to_string(i) + ".png");
    WriteFile(path, StoredPng({picture.width, picture.height, 8, 2, {}, {}, rgb}));
    outcome.expected[{static_cast<int32_t>(picture.width), static_cast<int32_t>(picture.height)}] = rgb;
    lines.push_back(PngRouteLine(PathBytes(path), "0"));
  }

  std::atomic<bool> converting = true;
  std::thread reader([&] {
    for (; converting; std::this_thread::sleep_for(plan.pause_between_reads)) {
      const auto bytes = ReadIfThere(folder / "tmpPic.bmp");
      if (!bytes) continue;
      ++outcome.reads;
      if (auto problem = NotOneOf(*bytes, outcome.expected)) outcome.bad_reads.push_back(*problem);
    }
  });

  outcome.runs.resize(plan.processes);
  std::vector<std::thread> workers;
  for (int i = 0; i < plan.processes; ++i) {
    workers.emplace_back([&, i] {
      ProgramOptions options;
      options.working_directory = folder;
      options.timeout = plan.timeout;
      for (int round = 0; round < plan.rounds; ++round) {
        outcome.runs[i].push_back(RunProgram(Pic2bmpExecutable(), {lines[i]}, options));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  converting = false;
  reader.join();
  return outcome;
}

#if !defined(_WIN32)

extern "C" char** environ;

FolderMirror::FolderMirror(const fs::path& source, const fs::path& mirror) : mirror_(mirror) {
  if (!fs::exists("/usr/bin/bindfs") || !fs::exists("/dev/fuse")) return;
  fs::create_directories(mirror_);
  // bindfs returns once the mount is there.
  mounted_ = RunProgram("/usr/bin/bindfs", {source.string(), mirror_.string()}).status == 0;
}

FolderMirror::~FolderMirror() {
  if (!mounted_) return;
  // Detached, so that a file still open in it does not keep it.
  if (::umount2(mirror_.c_str(), MNT_DETACH) != 0) RunProgram("/usr/bin/fusermount", {"-u", "-z", mirror_.string()});
}

BackgroundConversion::BackgroundConversion(const std::string& line, const fs::path& folder, bool first_process) {
  char err_template[] = "/tmp/pic2bmp-err-XXXXXX";
  const int err_fd = ::mkstemp(err_template);
  if (err_fd < 0) throw std::runtime_error("cannot make a file for standard error");
  ::close(err_fd);
  err_ = err_template;
  std::vector<std::string> words;
  if (first_process) words = {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc"};
  words.push_back(Pic2bmpExecutable().string());
  words.push_back(line);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_TRUNC, 0);
  const int started = posix_spawn(&started_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + words.front());
  if (!first_process) {
    program_ = started_;
    return;
  }
  // unshare forks pic2bmp as its only child.
  const std::string children = "/proc/" + std::to_string(started_) + "/task/" + std::to_string(started_) + "/children";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (program_ <= 0 && std::chrono::steady_clock::now() < give_up) {
    std::ifstream in(children);
    if (!(in >> program_)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (program_ <= 0) throw std::runtime_error("unshare started no program");
}

BackgroundConversion::~BackgroundConversion() {
  if (started_ > 0) {
    ::kill(program_, SIGKILL);
    ::kill(started_, SIGKILL);
    ::waitpid(started_, nullptr, 0);
  }
  fs::remove(err_);
}

bool BackgroundConversion::WaitForReplacementFile(const fs::path& folder) {
  const fs::path open_files = "/proc/" + std::to_string(program_) + "/fd";
  const std::string unnamed = folder.string() + "/#";  // O_TMPFILE: "#inode (deleted)"
  const std::string named = folder.string() + "/.tmpPic.bmp.";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(open_files, error)) {
      const std::string path = fs::read_symlink(entry.path(), error).string();
      if (path.rfind(named, 0) == 0) replacement_file_ = path.substr(folder.string().size() + 1);
      if (path.rfind(unnamed, 0) == 0 || path.rfind(named, 0) == 0) return true;
    }
    // Gone, or a zombie whose files are closed.
    if (error && !fs::exists(open_files)) return false;
    siginfo_t info{};
    if (::waitid(P_PID, started_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == started_) return false;
  }
  return false;
}

void BackgroundConversion::Signal(int signal) { ::kill(program_, signal); }

ProgramResult BackgroundConversion::Wait() {
  ProgramResult result;
  int status = 0;
  if (::waitpid(started_, &status, 0) == started_) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  started_ = -1;
  std::ifstream in(err_, std::ios::binary);
  result.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

bool CanRunAsFirstProcess() {
  return fs::exists("/usr/bin/unshare") &&
         RunProgram("/usr/bin/unshare", {"--pid", "--fork", "--mount-proc", "/bin/true"}).status == 0;
}

#endif

}  // namespace pic2bmp::test
