#include "window/qt/qt_window_host.h"

#include <QMessageBox>
#include <string>

#include "window/qt/qt_values.h"

namespace pic2bmp {
namespace {

constexpr char16_t kProgramName[] = u"pic2bmp";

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

}  // namespace

void ShowErrorReport(QWidget* parent, const RuntimeError& error) {
  const Text text = u"Run-time error '" + TextFromBytes(std::to_string(error.number())) + u"':\n\n" +
                    error.description();
  ShowBox(parent, QMessageBox::Critical, QStringOf(kProgramName), QStringOf(text),
          QString::fromStdString(error.detail()));
}

void QtWindowHost::ShowMessage(const Text& text, const Text& title, MessageIcon icon) {
  ShowBox(window_, QtIconOf(icon), QStringOf(title), QStringOf(text));
}

void QtWindowHost::ReportUncaughtError(const RuntimeError& error) { ShowErrorReport(window_, error); }

}  // namespace pic2bmp
