#include "window/window_module.h"

#include "window/qt/show_window.h"

extern "C" const pic2bmp::WindowModule* pic2bmp_window_module() {
  static const pic2bmp::WindowModule module{PIC2BMP_VERSION, pic2bmp::ShowFormWindow,
                                            pic2bmp::ReportErrorWithoutWindow};
  return &module;
}
