#include "window/qt/qt_application.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <QGuiApplication>

namespace pic2bmp {
namespace {

// Qt reads its own options from the arguments; the program's command line is
// not for it.
int qt_argc = 1;
char qt_program_name[] = "pic2bmp";
char* qt_argv[] = {qt_program_name, nullptr};

// Qt's platform plugin aborts the process when it cannot connect, so the
// connection is tried first in a child process of its own. The caller has
// not started Qt yet, so it has no threads that the child could miss.
bool PlatformConnects() {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null_device = open("/dev/null", O_WRONLY);
    if (null_device >= 0) {
      dup2(null_device, STDOUT_FILENO);
      dup2(null_device, STDERR_FILENO);
    }
    // A failed connection aborts: no core file for it.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    QGuiApplication probe(qt_argc, qt_argv);
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

QtApplicationScope::QtApplicationScope() {
  if (QApplication::instance() || !PlatformConnects()) return;
  started_ = std::make_unique<QApplication>(qt_argc, qt_argv);
  // The window ends the program itself; a closing dialog or message box
  // must not end the event loop it runs in.
  QApplication::setQuitOnLastWindowClosed(false);
}

QtApplicationScope::~QtApplicationScope() = default;

bool QtApplicationScope::seen_by_a_person() const {
  const QString platform = QGuiApplication::platformName();
  return available() && platform != u"offscreen" && platform != u"minimal";
}

}  // namespace pic2bmp
