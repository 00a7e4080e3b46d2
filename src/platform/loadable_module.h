#pragma once

#include <memory>
#include <string>

namespace pic2bmp {

// A library of the program's own loaded at run time, so that what only a
// few runs need (a toolkit, a rarely used codec) costs nothing in the rest.
// Destroying it unloads it; a module whose code started something that may
// outlive any point of letting it go (a toolkit's threads) is kept for the
// rest of the process instead.
class LoadableModule {
 public:
  virtual ~LoadableModule() = default;
  // The address of the exported symbol `name`, or null.
  virtual void* Symbol(const char* name) = 0;
};

struct ModuleLoad {
  std::unique_ptr<LoadableModule> module;
  std::string problem;  // why there is none
};

// Loads the module file at `path` (a file-system name).
ModuleLoad LoadModule(const std::string& path);

// The folder the running program's file is in, ending in its separator, or
// empty when it cannot be told.
std::string ExecutableFolder();

// Whether a regular file exists at `path`.
bool ModuleFileExists(const std::string& path);

}  // namespace pic2bmp
