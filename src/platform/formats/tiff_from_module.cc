#include <memory>

#include "platform/formats/tiff_decoder.h"
#include "platform/formats/tiff_module.h"
#include "platform/program_module.h"

namespace pic2bmp {

std::unique_ptr<ImageDecoder> OpenTiffDecoder(ByteSource& source, const DecodeLimits& limits) {
  // The decoders it opens and libtiff's handlers are its code: kept to the end.
  static const ProgramModule<TiffModule> loaded =
      LoadProgramModule<TiffModule>(kTiffModuleFile, kTiffModuleEntry, "pic2bmp's TIFF module", PIC2BMP_VERSION);
  if (!loaded.table) throw DecodeError(DecodeFailure::kUnsupported, "this build cannot read TIFF: " + loaded.problem);
  return loaded.table->open(source, limits);
}

}  // namespace pic2bmp
