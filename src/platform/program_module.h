#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace pic2bmp {

// A shared library of the program's own, loaded at run time (dlopen,
// LoadLibrary), so that what only a few runs need (a toolkit, a rarely used
// codec) costs nothing in the rest. Destroying it unloads it (dlclose,
// FreeLibrary); a module whose code started something that may outlive any
// safe point to unload it (a toolkit's threads) is kept loaded for the rest
// of the process instead.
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

// Each system's part (posix/loadable_module_posix.cc,
// windows/loadable_module_windows.cc): loading a module file, and what it
// takes to find one.

// Loads the module file at `path` (a file-system name).
ModuleLoad LoadModule(const std::string& path);

// The folder the running program's file is in, ending in its separator, or
// empty when it cannot be told.
std::string ExecutableFolder();

// Whether a regular file exists at `path`.
bool ModuleFileExists(const std::string& path);

// Where one of the program's own module files is: beside the executable (a
// build folder, or a copy of the two), else in lib/pic2bmp/ beside the
// executable's bin/, where an install under any prefix puts it.
struct ModuleSearch {
  std::string path;     // empty when neither place holds the file
  std::string problem;  // then where it was looked for
};
inline ModuleSearch FindProgramModule(const std::string& file) {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return {{}, "the program's own folder cannot be told"};
  const std::string installed = folder + "../lib/pic2bmp/";
  for (const std::string& candidate : {folder, installed}) {
    if (ModuleFileExists(candidate + file)) return {candidate + file, {}};
  }
  return {{}, file + " is neither in " + folder + " nor in " + installed};
}

// One of the program's modules, found, loaded and checked. A module's code
// calls into the program's, so one from another build would crash: the
// table its entry returns names the version it was built with.
template <typename Table>
struct ProgramModule {
  const Table* table = nullptr;
  std::string problem;  // why there is none
  bool found = false;   // the file was there (the problem came after)
  // Never unloaded once checked: what the module started may outlive any
  // safe point to unload it. The object is never deleted, but this pointer
  // keeps it reachable, so that LeakSanitizer does not report it as leaked.
  LoadableModule* file = nullptr;
};

// The file found and loaded, and its entry looked up; `what` names the
// module in the problem when the entry is missing.
struct ModuleEntry {
  ModuleSearch search;
  std::unique_ptr<LoadableModule> module;
  void* entry = nullptr;
  std::string problem;
};
inline ModuleEntry LoadModuleEntry(const std::string& file, const char* entry, const std::string& what) {
  ModuleEntry loaded;
  loaded.search = FindProgramModule(file);
  if (loaded.search.path.empty()) {
    loaded.problem = loaded.search.problem;
    return loaded;
  }
  ModuleLoad load = LoadModule(loaded.search.path);
  if (!load.module) {
    loaded.problem = load.problem;
    return loaded;
  }
  loaded.entry = load.module->Symbol(entry);
  if (!loaded.entry) {
    loaded.problem = loaded.search.path + " is not " + what;
    return loaded;
  }
  loaded.module = std::move(load.module);
  return loaded;
}

// Finds `file`, loads it, calls its entry `entry` and checks that the table
// it returns (a struct whose `version` is the program's version it was built
// with) belongs to `version`.
template <typename Table>
ProgramModule<Table> LoadProgramModule(const std::string& file, const char* entry, const std::string& what,
                                       const char* version) {
  ModuleEntry loaded = LoadModuleEntry(file, entry, what);
  if (!loaded.entry) return {nullptr, loaded.problem, !loaded.search.path.empty()};
  const Table* table = reinterpret_cast<const Table* (*)()>(loaded.entry)();
  if (std::strcmp(table->version, version) != 0) {
    return {nullptr, loaded.search.path + " belongs to pic2bmp " + table->version + ", not " + version, true};
  }
  return {table, {}, true, loaded.module.release()};
}

}  // namespace pic2bmp
