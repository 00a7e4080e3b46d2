#pragma once

// For tests only: answers modal dialogs and message boxes the way a person
// would, from inside the modal loop that waits for them.

#include <functional>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace pic2bmp::test {

// Calls `answer` with the next modal widget that opens (one that no earlier
// call has answered); `answer` inspects it and closes it, accepting or
// rejecting. A test that waits for a dialog that never opens fails after a
// few seconds, and every window is closed so that nothing waits for ever; a
// dialog that `answer` leaves open is rejected, for the same reason.
inline void AnswerNextModal(std::function<void(QWidget&)> answer) {
  constexpr int kPollMilliseconds = 10;
  constexpr int kGiveUpAfterPolls = 500;
  auto* timer = new QTimer(qApp);
  auto polls = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, polls, answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal->property("pic2bmp_answered").toBool()) {
      if (++*polls == kGiveUpAfterPolls) {
        ADD_FAILURE() << "no modal dialog opened";
        timer->stop();
        timer->deleteLater();
        QApplication::closeAllWindows();
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    modal->setProperty("pic2bmp_answered", true);
    answer(*modal);
    if (modal->isVisible()) {
      ADD_FAILURE() << "the answer left " << modal->metaObject()->className() << " open";
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  });
  timer->start(kPollMilliseconds);
}

// Chooses a file in Qt's own file dialog as a person does: types its name
// into the file name box and opens it. (QFileDialog::selectFile leaves the
// box alone while it has the focus, as it has in an active window.)
inline void ChooseFile(QFileDialog& dialog, const QString& file_name) {
  auto* name_box = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_TRUE(name_box) << "the file dialog has no file name box";
  name_box->setText(file_name);
  static_cast<QDialog&>(dialog).accept();
}

}  // namespace pic2bmp::test
