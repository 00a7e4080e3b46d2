#include "window/window_host.h"

#include "platform/run_time.h"

namespace pic2bmp {

void HeadlessHost::ShowMessage(const Text& text, const Text& title, MessageIcon) {
  WriteDiagnostic(BytesFromText(title) + ": " + BytesFromText(text));
}

void HeadlessHost::ReportUncaughtError(const RuntimeError&) {}

}  // namespace pic2bmp
