#include "platform/formats/tiff_module.h"

#include "platform/formats/tiff_decoder.h"

extern "C" const pic2bmp::TiffModule* pic2bmp_tiff_module() {
  static const pic2bmp::TiffModule module{PIC2BMP_VERSION, pic2bmp::OpenTiffDecoder};
  return &module;
}
