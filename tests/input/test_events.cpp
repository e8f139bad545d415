// Keys and the mouse reach the field: bound keystrokes run the field's
// actions, other keys with text are typed in, a press focuses and a drag
// selects.
#include <gtest/gtest.h>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "field_test_support.hpp"
#include "input/text_input_actions.hpp"

namespace {

using nuvoplenk::input::ByteRange;
using nuvoplenk::input::TextInput;

class EventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    field_test::app();
    nuvoplenk::input::bind_keys();
  }

  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(&email);
    layout->addWidget(&password);
    layout->addWidget(&outside);
    outside.setFocusPolicy(Qt::StrongFocus);
    window.show();
  }

  // The key goes where Qt sends it: the window's focused widget.
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QWidget* target = window.focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent event(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(target, &event);
  }

  QApplication& app = field_test::app();
  QWidget window;
  TextInput email{"Email", false};
  TextInput password{"", true};
  QWidget outside;
};

TEST_F(EventsTest, ShiftLeftExtendsAndLeftCollapses) {
  email.focus();
  field_test::set_text(email, "abcd", 3);
  press(Qt::Key_Left, Qt::ShiftModifier);
  press(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(email.selection(), (ByteRange{1, 3}));
  EXPECT_TRUE(email.reversed());
  press(Qt::Key_Left);
  EXPECT_EQ(email.selection(), (ByteRange{1, 1}));
  press(Qt::Key_Backspace);
  EXPECT_EQ(email.content(), "bcd");
}

TEST_F(EventsTest, UnboundKeysWithTextAreTypedAndControlCharactersAreNot) {
  email.focus();
  press(Qt::Key_A, Qt::NoModifier, "a");
  press(Qt::Key_At, Qt::ShiftModifier, "@");
  press(Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\U0001F600"));
  press(Qt::Key_Return, Qt::NoModifier, "\r");
  press(Qt::Key_Tab, Qt::NoModifier, "\t");
  press(Qt::Key_Escape, Qt::NoModifier, "\x1b");
  press(Qt::Key_B, Qt::ControlModifier, "\x02");
  EXPECT_EQ(email.content(), "a@\U0001F600");
  EXPECT_EQ(email.cursor_offset(), email.content().size());
}

TEST_F(EventsTest, CtrlASelectsOnlyInTheFocusedField) {
  field_test::set_text(email, "me@example.com", 2);
  field_test::set_text(password, "secret", 1);

  email.focus();
  press(Qt::Key_A, Qt::ControlModifier, "\x01");
  EXPECT_EQ(email.selection(), (ByteRange{0, 14}));
  EXPECT_EQ(password.selection(), (ByteRange{1, 1}));

  email.home();
  outside.setFocus();
  press(Qt::Key_A, Qt::ControlModifier, "\x01");
  EXPECT_EQ(email.selection(), (ByteRange{0, 0}));
  EXPECT_EQ(password.selection(), (ByteRange{1, 1}));
  EXPECT_EQ(email.content(), "me@example.com");
}

TEST_F(EventsTest, ClipboardKeysRunTheFieldsActions) {
  email.focus();
  field_test::set_text(email, "copy me", 0);
  press(Qt::Key_A, Qt::ControlModifier, "\x01");
  press(Qt::Key_X, Qt::ControlModifier, "\x18");
  EXPECT_EQ(email.content(), "");
  press(Qt::Key_V, Qt::ControlModifier, "\x16");
  press(Qt::Key_V, Qt::ControlModifier, "\x16");
  EXPECT_EQ(email.content(), "copy mecopy me");
}

void mouse(QWidget& target, QEvent::Type type, QPointF window_point, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const QPointF local = target.mapFrom(target.window(), window_point);
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, window_point, target.mapToGlobal(local), button, buttons, mods);
  QCoreApplication::sendEvent(&target, &event);
}

TEST_F(EventsTest, PressFocusesTheFieldAndADragSelects) {
  field_test::set_text(password, "hunter2", 0);
  outside.setFocus();
  window.grab();
  const auto b = *password.cached_bounds();
  const float end_x = b.x + password.cached_line()->width() + 5;

  mouse(password, QEvent::MouseButtonPress, {end_x, b.y + 5}, Qt::LeftButton);
  EXPECT_TRUE(password.is_focused());
  EXPECT_FALSE(email.is_focused());
  EXPECT_EQ(password.selection(), (ByteRange{7, 7}));
  mouse(password, QEvent::MouseMove, {b.x - 5, b.y + 5}, Qt::LeftButton);
  EXPECT_EQ(password.selection(), (ByteRange{0, 7}));
  EXPECT_TRUE(password.reversed());
  // Released outside the field: Qt still hands the release to it.
  mouse(password, QEvent::MouseButtonRelease, {end_x, b.y + 300}, Qt::NoButton);
  EXPECT_FALSE(password.dragging());
  mouse(password, QEvent::MouseMove, {end_x, b.y + 5}, Qt::NoButton);
  EXPECT_EQ(password.selection(), (ByteRange{0, 7}));

  mouse(password, QEvent::MouseButtonPress, {end_x, b.y + 5}, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(password.selection(), (ByteRange{7, 7})) << "shift moves the cursor end";
}

}  // namespace
