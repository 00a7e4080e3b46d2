#include <cstdio>
#include <cstring>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/errors.h"
#include "window/frm_pictures.h"
#include "window/program_host.h"
#include "window/show_window.h"

namespace {

constexpr char kUsage[] =
    "usage: pic2bmp /sport <text> /filePNG <png path> /fileJPG <jpg path> /back <colour>\n"
    "\n"
    "Converts the PNG (drawn over the background colour) or, when no PNG is named,\n"
    "the JPG (or BMP, GIF) into tmpPic.bmp in the source picture's folder, and ends.\n"
    "The colour is a number 0x00BBGGRR, written &H00FFFFFF& or in decimal (255 = red).\n"
    "With no arguments it converts the built-in sample line; with arguments that name\n"
    "no picture it opens a window.\n"
    "\n"
    "Exit status: 0 written (or window closed), 1 error, 2 cannot write the bitmap,\n"
    "3 the window is needed but cannot be opened.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("pic2bmp %s\n", PIC2BMP_VERSION);
    return 0;
  }
  pic2bmp::PrepareProcess();
  pic2bmp::ProgramHost host;
  pic2bmp::FrmPictures form(host, pic2bmp::SystemFileSystem(), pic2bmp::ProcessArgumentString(argc, argv));
  try {
    form.RaiseLoad();
    return pic2bmp::ShowWindow(form, host);
  } catch (const pic2bmp::ProgramEnd& end) {
    return end.status;
  }
}
