// launch.exe <program>
// Starts <program> with the command line read, in UTF-8, from standard input,
// exactly as it is: Wine builds a program's command line from its Unix
// arguments, quoting them as it sees fit, so a test that needs a caller's
// exact spaces and quotes passes the line here instead. The program's name
// is part of the line, written as the test wants it. The program shares
// launch.exe's standard output and error; its exit status is launch.exe's.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "support/run_program.h"

int main() {
  using namespace pic2bmp;
  // The program's path is the one argument; Wine quotes it if it must.
  TextView program = CommandLineTail(reinterpret_cast<const char16_t*>(::GetCommandLineW()));
  if (program.size() >= 2 && program.front() == u'"' && program.back() == u'"') program = program.substr(1, program.size() - 2);
  if (program.empty()) {
    std::fputs("usage: launch.exe <program> < command-line\n", stderr);
    return 64;
  }
  std::ios::sync_with_stdio(false);
  std::cin >> std::noskipws;
  const std::string line((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  try {
    return test::RunSharingStreams(std::filesystem::path(Text(program)), TextFromBytes(line));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "launch: %s\n", error.what());
    return 70;
  }
}
