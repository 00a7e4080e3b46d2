#pragma once

#include <memory>

#include <QApplication>

namespace pic2bmp {

// The Qt application that windows and message boxes need, for as long as
// this object lives: the one already running, or else one started here,
// but only after checking that Qt's platform (QT_QPA_PLATFORM respected) can
// connect to its display, because Qt ends the process when it cannot.
class QtApplicationScope {
 public:
  QtApplicationScope();
  ~QtApplicationScope();
  QtApplicationScope(const QtApplicationScope&) = delete;
  QtApplicationScope& operator=(const QtApplicationScope&) = delete;

  // False when there is no display to connect to.
  bool available() const { return QApplication::instance() != nullptr; }
  // False for the platforms that draw where no person sees (offscreen,
  // minimal), which tests use.
  bool seen_by_a_person() const;

 private:
  std::unique_ptr<QApplication> started_;
};

}  // namespace pic2bmp
