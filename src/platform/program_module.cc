#include "platform/program_module.h"

#include "platform/loadable_module.h"

namespace pic2bmp {

ModuleSearch FindProgramModule(const std::string& file) {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return {{}, "the program's own folder cannot be told"};
  const std::string installed = folder + "../lib/pic2bmp/";
  for (const std::string& candidate : {folder, installed}) {
    if (ModuleFileExists(candidate + file)) return {candidate + file, {}};
  }
  return {{}, file + " is neither in " + folder + " nor in " + installed};
}

}  // namespace pic2bmp
