// What RunProgram's callers share on either system: the lines a caller
// writes, and where this build's files are.
#include "support/run_program.h"

#include "platform/text.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

// The build names its files by their Unix paths. Wine shows the Unix root as
// drive Z:, and a caller there writes a path with backslashes.
fs::path FromTheBuild(const char* unix_path) {
#if defined(_WIN32)
  return fs::path(u"Z:" + TextFromBytes(unix_path)).make_preferred();
#else
  return unix_path;
#endif
}

}  // namespace

std::string PngRouteLine(const std::string& picture, const std::string& back) {
  return "/sport x /filePNG " + picture + " /fileJPG  /back " + back;
}

std::string JpgRouteLine(const std::string& picture, const std::string& back) {
  return "/sport x /filePNG  /fileJPG " + picture + " /back " + back;
}

fs::path Pic2bmpExecutable() {
#if defined(_WIN32)
  return FromTheBuild(PIC2BMP_BUILD_DIR) / "pic2bmp.exe";
#else
  return FromTheBuild(PIC2BMP_BUILD_DIR) / "pic2bmp";
#endif
}

fs::path SourceFile(const std::string& relative) { return FromTheBuild(PIC2BMP_SOURCE_DIR) / relative; }

}  // namespace pic2bmp::test
