#pragma once
// Shared by the field's tests: one headless QApplication per test program, a
// recorder for the alert sound and the palette, and a counter of re-render
// requests.
#include <QApplication>
#include <QFont>
#include <QObject>
#include <string_view>
#include <utility>

#include "input/field_services.hpp"
#include "input/text_input.hpp"
#include "support/qt_app.hpp"

// Fontconfig keeps a few buffers of its own until the process ends, which
// the leak checker of sanitizer builds would report for every Qt test.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace field_test {

// Offscreen platform, DejaVu Sans (installed with the system) as the
// application font, as the program later sets its own.
inline QApplication& app() {
  static QApplication& instance = []() -> QApplication& {
    QApplication& a = test_support::qt_app();
    QApplication::setFont(QFont("DejaVu Sans"));
    return a;
  }();
  return instance;
}

struct RecordingServices final : nuvoplenk::input::FieldServices {
  int alerts = 0;
  int palettes = 0;
  void play_alert_sound() override { ++alerts; }
  void show_character_palette() override { ++palettes; }
};

struct NotifyCounter {
  explicit NotifyCounter(nuvoplenk::input::TextInput& field) {
    connection =
        QObject::connect(&field, &nuvoplenk::input::TextInput::changed, [this] { ++count; });
  }
  ~NotifyCounter() { QObject::disconnect(connection); }
  int take() { return std::exchange(count, 0); }
  int count = 0;
  QMetaObject::Connection connection;
};

// Puts `text` in the field with the cursor at `cursor` (a bare cursor).
inline void set_text(nuvoplenk::input::TextInput& field, std::string_view text,
                     std::size_t cursor) {
  field.select_all();
  field.replace_range(std::nullopt, text);
  field.home();
  while (field.cursor_offset() < cursor) field.right();
}

}  // namespace field_test
