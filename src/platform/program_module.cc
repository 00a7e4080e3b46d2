#include "platform/program_module.h"

namespace pic2bmp {
namespace {

ModuleSearch FindProgramModule(const std::string& file) {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return {{}, "the program's own folder cannot be told"};
  const std::string installed = folder + "../lib/pic2bmp/";
  for (const std::string& candidate : {folder, installed}) {
    if (ModuleFileExists(candidate + file)) return {candidate + file, {}};
  }
  return {{}, file + " is neither in " + folder + " nor in " + installed};
}

}  // namespace

ModuleEntry LoadModuleEntry(const std::string& file, const char* entry, const std::string& what) {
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

}  // namespace pic2bmp
