// pic2bmp.exe as far as the Windows platform layer goes today: it reads its
// own command line the Windows way, and says plainly that it cannot convert
// yet rather than pretending to.
#include <cstdio>

#include "commandline/command_line_fields.h"
#include "platform/run_time.h"
#include "platform/windows/process_argument_string.h"

int main() {
  const pic2bmp::Text line = pic2bmp::ProcessArgumentString();
  if (line == u"--version") {
    std::printf("pic2bmp %s\n", PIC2BMP_VERSION);
    return 0;
  }
  const pic2bmp::CommandLineFields fields = pic2bmp::ReadCommandLineFields(line);
  const pic2bmp::Text& picture = fields.FilePNG.empty() ? fields.FileJPG : fields.FilePNG;
  pic2bmp::WriteDiagnostic("this Windows build cannot convert " + pic2bmp::BytesFromText(picture) + " yet");
  return pic2bmp::exit_status::kUncaughtError;
}
