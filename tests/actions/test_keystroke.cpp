/*
 * Checks how keystroke texts are parsed, refused and written back, and how keystrokes compare with
 * Qt key events. The parsing tests need no application; the matching test creates a
 * QGuiApplication on the offscreen platform before it builds events. That test also relies on the
 * parser, since its keystrokes are given as text.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>

#include "actions/keystroke.hpp"

namespace {

using ui::Modifiers;

// key is the name as written in the text, qt_key the Qt code it stands for; for enter that is
// Key_Return, not the keypad's Key_Enter.
struct ParseCase {
  std::string_view text;
  Modifiers modifiers;
  std::string_view key;
  int qt_key;
};

TEST(Keystroke, ParsesModifiersAndKey) {
  const ParseCase cases[] = {
      {"backspace", {}, "backspace", Qt::Key_Backspace},
      {"delete", {}, "delete", Qt::Key_Delete},
      {"left", {}, "left", Qt::Key_Left},
      {"right", {}, "right", Qt::Key_Right},
      {"shift-left", {.shift = true}, "left", Qt::Key_Left},
      {"ctrl-a", {.control = true}, "a", Qt::Key_A},
      {"ctrl-v", {.control = true}, "v", Qt::Key_V},
      {"ctrl-cmd-space", {.control = true, .platform = true}, "space", Qt::Key_Space},
      {"home", {}, "home", Qt::Key_Home},
      {"end", {}, "end", Qt::Key_End},
      {"enter", {}, "enter", Qt::Key_Return},
      {"tab", {}, "tab", Qt::Key_Tab},
      {"ctrl-q", {.control = true}, "q", Qt::Key_Q},
      {"alt-shift-f12", {.alt = true, .shift = true}, "f12", Qt::Key_F12},
      {"cmd-ctrl-7", {.control = true, .platform = true}, "7", Qt::Key_7},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    auto parsed = ui::parse_keystroke(c.text);
    // Stops the test on a refusal, since the lines below dereference the result.
    ASSERT_TRUE(parsed.has_value()) << to_string(parsed.error());
    EXPECT_EQ(parsed->modifiers, c.modifiers);
    EXPECT_EQ(parsed->key, c.key);
    EXPECT_EQ(parsed->qt_key, c.qt_key);
  }
  // Modifiers may be written in a different order, but the text form has a fixed one, with ctrl
  // ahead of cmd.
  EXPECT_EQ(ui::to_string(*ui::parse_keystroke("cmd-ctrl-7")), "ctrl-cmd-7");
}

// Names are case-sensitive, and the last part is taken as the key, the ones before it as
// modifiers. "ctrl" alone is therefore an unknown key, and in "a-b" it is the a that is refused.
// f0 and f13 lie just outside the accepted function keys.
TEST(Keystroke, RefusesMalformedTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "empty"},
      {"ctrl-", "empty part"},
      {"-a", "empty part"},
      {"ctrl--a", "empty part"},
      {"ctrl-ctrl-a", "repeated modifier \"ctrl\""},
      {"hyper-a", "unknown modifier \"hyper\""},
      {"a-b", "unknown modifier \"a\""},
      {"ctrl-return", "unknown key \"return\""},
      {"Ctrl-a", "unknown modifier \"Ctrl\""},
      {"ctrl-A", "unknown key \"A\""},
      {"ctrl a", "unknown key \"ctrl a\""},
      {"ctrl", "unknown key \"ctrl\""},
      {"f13", "unknown key \"f13\""},
      {"f0", "unknown key \"f0\""},
  };
  for (const auto& [text, why] : cases) {
    auto parsed = ui::parse_keystroke(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    // The whole message is compared, so a change of wording in the parser shows up here.
    EXPECT_EQ(to_string(parsed.error()),
              "invalid keystroke \"" + std::string(text) + "\": " + std::string(why));
  }
}

struct MatchCase {
  std::string_view keystroke;
  int key;
  Qt::KeyboardModifiers modifiers;
  bool matches;
};

// Modifiers must agree exactly, except for the keypad flag, which is ignored. Two keystrokes also
// match a second key code: enter accepts Key_Enter, and shift-tab accepts Key_Backtab, which Qt
// reports for Tab with Shift held.
TEST(Keystroke, MatchesKeyEventsWithExactlyItsModifiers) {
  // Key events need the application's input devices.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char arg0[] = "ui_test";
  char* argv[] = {arg0, nullptr};
  const QGuiApplication app(argc, argv);

  const MatchCase cases[] = {
      {"ctrl-a", Qt::Key_A, Qt::ControlModifier, true},
      {"ctrl-a", Qt::Key_A, Qt::NoModifier, false},
      {"ctrl-a", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, false},
      {"ctrl-a", Qt::Key_B, Qt::ControlModifier, false},
      {"ctrl-a", Qt::Key_A, Qt::MetaModifier, false},
      {"left", Qt::Key_Left, Qt::NoModifier, true},
      {"left", Qt::Key_Left, Qt::ShiftModifier, false},
      {"shift-left", Qt::Key_Left, Qt::ShiftModifier, true},
      // Arrow and keypad keys carry the keypad flag on some systems.
      {"left", Qt::Key_Left, Qt::KeypadModifier, true},
      {"enter", Qt::Key_Return, Qt::NoModifier, true},
      {"enter", Qt::Key_Enter, Qt::KeypadModifier, true},
      {"tab", Qt::Key_Tab, Qt::NoModifier, true},
      {"tab", Qt::Key_Backtab, Qt::ShiftModifier, false},
      {"shift-tab", Qt::Key_Backtab, Qt::ShiftModifier, true},
      // cmd is the system key: Qt's Meta here (Super on Linux, Windows key on Windows).
      {"ctrl-cmd-space", Qt::Key_Space, Qt::ControlModifier | Qt::MetaModifier, true},
      {"ctrl-cmd-space", Qt::Key_Space, Qt::ControlModifier, false},
      {"ctrl-cmd-space", Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, false},
      {"ctrl-q", Qt::Key_Q, Qt::ControlModifier, true},
      {"alt-f4", Qt::Key_F4, Qt::AltModifier, true},
  };
  for (const MatchCase& c : cases) {
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    // The dereference relies on every keystroke text in the table being valid.
    EXPECT_EQ(ui::matches(*ui::parse_keystroke(c.keystroke), event), c.matches)
        << c.keystroke << " vs key " << c.key << " modifiers " << c.modifiers.toInt();
  }
}

}  // namespace
