#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/temp_dir.h"

extern char** environ;

namespace pic2bmp::testing {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ProgramResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProgramOptions& options) {
  TempDir capture;
  const std::string out_path = (capture / "out").string();
  const std::string err_path = (capture / "err").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }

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

  pid_t child;
  const int spawned = posix_spawn(&child, program_name.c_str(), &actions, nullptr, argv.data(),
                                  child_environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program_name);

  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0) {
  }
  ProgramResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  result.out = Slurp(out_path);
  result.err = Slurp(err_path);
  return result;
}

std::filesystem::path Pic2bmpExecutable() { return std::filesystem::path(PIC2BMP_BUILD_DIR) / "pic2bmp"; }

std::filesystem::path SourceFile(const std::string& relative) {
  return std::filesystem::path(PIC2BMP_SOURCE_DIR) / relative;
}

}  // namespace pic2bmp::testing
