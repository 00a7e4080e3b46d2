#include "window/qt/view.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/errors.h"
#include "window/show_window.h"

namespace pic2bmp {
namespace {

constexpr char16_t kProgramName[] = u"pic2bmp";

// Qt reads its own options from the arguments; the program's command line is
// not for it.
int qt_argc = 1;
char qt_program_name[] = "pic2bmp";
char* qt_argv[] = {qt_program_name, nullptr};

// Qt's platform plugin calls abort() when it cannot connect to the display,
// so the connection is tried first in a forked child. Forking is safe because
// Qt has not started yet: the process has no other threads whose locks the
// child could inherit held.
bool PlatformConnects() {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null_device = open("/dev/null", O_WRONLY);
    if (null_device >= 0) {
      dup2(null_device, STDOUT_FILENO);
      dup2(null_device, STDERR_FILENO);
    }
    // A failed connection aborts: no core dump for it.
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

// Qt writes lines of its own to standard error (QStandardPaths' complaint
// that XDG_RUNTIME_DIR is not set, the platform plugin's warnings), where a
// caller reads the program's one-line report. They are dropped unless
// PIC2BMP_QT_MESSAGES=1 or QT_LOGGING_RULES (someone looking into Qt) asks
// for them; a fatal one still says why the program is about to abort.
QtMessageHandler qt_default_handler = nullptr;

void PassOnlyFatalQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && qt_default_handler) qt_default_handler(type, context, message);
}

// Once: a second call would take this handler for Qt's own.
void KeepQtMessagesOffStandardError() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* asked = std::getenv("PIC2BMP_QT_MESSAGES");
    const char* rules = std::getenv("QT_LOGGING_RULES");
    const bool wanted = (asked && std::strcmp(asked, "1") == 0) || (rules && *rules);
    if (!wanted) qt_default_handler = qInstallMessageHandler(PassOnlyFatalQtMessages);
  });
}

// The Qt application that windows and message boxes need, for as long as
// this object lives: the one already running (the tests'), or else one
// started here, but only once PlatformConnects (QT_QPA_PLATFORM respected).
class QtApplicationScope {
 public:
  QtApplicationScope() {
    KeepQtMessagesOffStandardError();
    if (QApplication::instance() || !PlatformConnects()) return;
    started_ = std::make_unique<QApplication>(qt_argc, qt_argv);
    // The window ends the program itself: Qt must not quit the event loop
    // when its last visible window, a dialog or message box, closes.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  QtApplicationScope(const QtApplicationScope&) = delete;
  QtApplicationScope& operator=(const QtApplicationScope&) = delete;

  // False when there is no display to connect to.
  bool available() const { return QApplication::instance() != nullptr; }
  // False for the platforms that render into memory only (offscreen,
  // minimal), which tests use.
  bool seen_by_a_person() const {
    const QString platform = QGuiApplication::platformName();
    return available() && platform != u"offscreen" && platform != u"minimal";
  }

 private:
  std::unique_ptr<QApplication> started_;
};

QMessageBox::Icon QtIconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kCritical:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             const QString& informative_text = {}) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(informative_text);
  box.exec();
}

void ShowErrorReport(QWidget* parent, const RuntimeError& error) {
  const Text text = u"Run-time error '" + TextFromBytes(std::to_string(error.number())) + u"':\n\n" +
                    error.description();
  ShowBox(parent, QMessageBox::Critical, QStringOf(kProgramName), QStringOf(text),
          QString::fromStdString(error.detail()));
}

}  // namespace

void QtWindowHost::ShowMessage(const Text& text, const Text& title, MessageIcon icon) {
  ShowBox(window_, QtIconOf(icon), QStringOf(title), QStringOf(text));
}

void QtWindowHost::ReportUncaughtError(const RuntimeError& error) { ShowErrorReport(window_, error); }

int ShowFormWindow(FrmPictures& form, ProgramHost& host) {
  QtApplicationScope application;
  if (!application.available()) {
    WriteDiagnostic("nothing to convert, and no display could be connected to open the window on");
    return exit_status::kNoWindow;
  }
  FormWindow window(form);
  QtWindowHost window_host(&window);
  QtDialogDriver dialogs(&window);
  const OpenWindowConnection connection(form, host, window_host, dialogs);
  return window.Run();
}

void ReportErrorWithoutWindow(const RuntimeError& error) {
  QtApplicationScope application;
  // On a platform no person sees, nobody can dismiss the box: exec() would
  // block for ever, and so would whatever waits for this process to exit.
  if (application.seen_by_a_person()) ShowErrorReport(nullptr, error);
}

}  // namespace pic2bmp

extern "C" const pic2bmp::WindowModule* pic2bmp_window_module() {
  static const pic2bmp::WindowModule module{PIC2BMP_VERSION, pic2bmp::ShowFormWindow,
                                            pic2bmp::ReportErrorWithoutWindow};
  return &module;
}
