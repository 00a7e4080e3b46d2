#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "platform/loadable_module.h"

namespace pic2bmp {

// Where one of the program's own module files is: beside the executable (a
// build folder, or a copy of the two), else in lib/pic2bmp/ beside the
// executable's bin/, where an install under any prefix puts it.
struct ModuleSearch {
  std::string path;     // empty when neither place holds the file
  std::string problem;  // then where it was looked for
};

ModuleSearch FindProgramModule(const std::string& file);

// One of the program's modules, found, loaded and checked. A module's code
// calls into the program's, so one from another build would crash: the
// table its entry returns names the version it was built with.
template <typename Table>
struct ProgramModule {
  const Table* table = nullptr;
  std::string problem;  // why there is none
  bool found = false;   // the file was there (the problem came after)
  // Kept to the end once checked: what the module started may outlive any
  // point of letting it go. Held, never freed, so that the leak checker
  // sees it in use.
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
ModuleEntry LoadModuleEntry(const std::string& file, const char* entry, const std::string& what);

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
