#pragma once
// One headless QApplication per test program, on the offscreen platform.
#include <QApplication>
#include <QByteArray>

namespace test_support {

inline QApplication& qt_app() {
  // Never destroyed: tearing Qt down among other static objects at exit
  // crashes more often than not.
  static QApplication* instance = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *instance;
}

}  // namespace test_support
