#include <cstring>
#include <memory>
#include <string>

#include "platform/formats/tiff_decoder.h"
#include "platform/formats/tiff_module.h"
#include "platform/loadable_module.h"
#include "platform/program_module.h"

namespace pic2bmp {
namespace {

struct LoadedTiff {
  const TiffModule* module = nullptr;
  std::string problem;  // why there is none
  // Kept to the end, as the decoders it opens and libtiff's handlers are its
  // code: held, never freed, so that the leak checker sees it in use.
  LoadableModule* file = nullptr;
};

LoadedTiff LoadTiffModule() {
  const ModuleSearch found = FindProgramModule(kTiffModuleFile);
  if (found.path.empty()) return {nullptr, found.problem};
  ModuleLoad load = LoadModule(found.path);
  if (!load.module) return {nullptr, load.problem};
  using Entry = const TiffModule* (*)();
  const auto entry = reinterpret_cast<Entry>(load.module->Symbol(kTiffModuleEntry));
  if (!entry) return {nullptr, found.path + " is not pic2bmp's TIFF module"};
  const TiffModule* module = entry();
  if (std::strcmp(module->version, PIC2BMP_VERSION) != 0) {
    return {nullptr, found.path + " belongs to pic2bmp " + module->version + ", not " + PIC2BMP_VERSION};
  }
  return {module, {}, load.module.release()};
}

}  // namespace

std::unique_ptr<ImageDecoder> OpenTiffDecoder(ByteSource& source, const DecodeLimits& limits) {
  static const LoadedTiff loaded = LoadTiffModule();
  if (!loaded.module) throw DecodeError(DecodeFailure::kUnsupported, "this build cannot read TIFF: " + loaded.problem);
  return loaded.module->open(source, limits);
}

}  // namespace pic2bmp
