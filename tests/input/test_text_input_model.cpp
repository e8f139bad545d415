// Editing the field's content: grapheme steps, selection, deletion with the
// alert, the clipboard, the masked offsets, pointer selection and clear.
#include <gtest/gtest.h>
#include <QClipboard>
#include <QMimeData>

#include "field_test_support.hpp"

namespace {

using nuvoplenk::input::ByteRange;
using nuvoplenk::input::TextInput;

// Calls the editing, clipboard and pointer methods of TextInput directly and checks content,
// selection, alerts and re-render notifications. FieldTest hands the field recording services in
// SetUp, so an alert or palette request becomes a count; tests call notified.take() to discard the
// notifications of their own preparation before the step they measure. field_test::set_text gives
// the starting text and cursor. Offsets are UTF-8 bytes, so a step over one character can move by
// several.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override { field.set_services(&services); }
  // Declared first because members are built in order and the field, a widget, needs a
  // QApplication to exist.
  QApplication& app = field_test::app();
  TextInput field{"Email", false};
  field_test::RecordingServices services;
  field_test::NotifyCounter notified{field};
};

// Clusters of several code points move and delete as one unit.
struct ClusterCase {
  const char* name;
  std::string cluster;
};

class ClusterTest : public FieldTest, public ::testing::WithParamInterface<ClusterCase> {};

TEST_P(ClusterTest, MovesAndDeletesAsOneUnit) {
  const std::string& cluster = GetParam().cluster;
  const std::string text = "x" + cluster + "y";
  field_test::set_text(field, text, 0);
  field.right();
  EXPECT_EQ(field.cursor_offset(), 1u);
  field.right();
  // With "e" and its combining accent the cluster is 3 bytes, so the second step goes from 1 to 4.
  EXPECT_EQ(field.cursor_offset(), 1 + cluster.size());
  field.left();
  EXPECT_EQ(field.cursor_offset(), 1u);

  field.right();
  field.backspace();
  EXPECT_EQ(field.content(), "xy");
  EXPECT_EQ(field.cursor_offset(), 1u);

  field_test::set_text(field, text, 1);
  field.delete_();
  EXPECT_EQ(field.content(), "xy");
  EXPECT_EQ(services.alerts, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Graphemes, ClusterTest,
    ::testing::Values(ClusterCase{"CombiningAcute", "e\u0301"},
                      ClusterCase{"ZwjFamily", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
                      ClusterCase{"Flag", "\U0001F1E9\U0001F1EA"},
                      ClusterCase{"DevanagariConjunct", "\u0915\u094D\u0937"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FieldTest, SelectionEndsSwapWhenTheCursorCrossesTheAnchor) {
  field_test::set_text(field, "abcdef", 3);
  notified.take();
  // The anchor is byte 3. Two steps left put the cursor at 1, in front of it; three steps right
  // carry it to 4, past the anchor, so the ends swap. The five steps make five notifications.
  field.select_left();
  field.select_left();
  EXPECT_EQ(field.selection(), (ByteRange{1, 3}));
  EXPECT_TRUE(field.reversed());
  field.select_right();
  field.select_right();
  field.select_right();
  EXPECT_EQ(field.selection(), (ByteRange{3, 4}));
  EXPECT_FALSE(field.reversed());
  EXPECT_EQ(notified.take(), 5);
}

TEST_F(FieldTest, LeftAndRightCollapseASelectionWithoutStepping) {
  for (const bool go_left : {true, false}) {
    field_test::set_text(field, "abcdef", 1);
    for (int i = 0; i < 3; ++i) field.select_right();
    ASSERT_EQ(field.selection(), (ByteRange{1, 4}));
    // From {1, 4} left lands on 1 and right on 4; a step from the cursor would have given 3 or 5.
    go_left ? field.left() : field.right();
    EXPECT_EQ(field.selection(), go_left ? (ByteRange{1, 1}) : (ByteRange{4, 4}));
  }
}

TEST_F(FieldTest, EmptyFieldKeepsTheCursorAtZeroAndAlertsOnDeletion) {
  for (void (TextInput::*move)() : {&TextInput::left, &TextInput::right, &TextInput::home,
                                    &TextInput::end, &TextInput::select_all}) {
    (field.*move)();
    EXPECT_EQ(field.selection(), (ByteRange{0, 0}));
  }
  notified.take();
  field.backspace();
  field.delete_();
  EXPECT_EQ(services.alerts, 2);
  EXPECT_EQ(notified.take(), 0);
  EXPECT_EQ(field.content(), "");
}

TEST_F(FieldTest, BackspaceSelectsTheGraphemeBeforeTheCursorThenRemovesIt) {
  field_test::set_text(field, "abcdef", 5);
  notified.take();
  field.backspace();
  EXPECT_EQ(field.content(), "abcdf");
  EXPECT_EQ(field.selection(), (ByteRange{4, 4}));
  // Backspace first selects leftwards, and the direction flag outlasts the removal although the
  // selection is empty. The two notifications are the selecting and the removing; the select_right
  // below shows that the leftover flag does not disturb the next selection.
  EXPECT_TRUE(field.reversed());
  EXPECT_EQ(notified.take(), 2);
  field.select_right();
  EXPECT_EQ(field.selection(), (ByteRange{4, 5}));
}

TEST_F(FieldTest, DeleteAtTheEndAlertsAndChangesNothing) {
  field_test::set_text(field, "ab", 2);
  notified.take();
  field.delete_();
  EXPECT_EQ(services.alerts, 1);
  EXPECT_EQ(field.content(), "ab");
  EXPECT_EQ(notified.take(), 0);
  field.home();
  field.delete_();
  EXPECT_EQ(field.content(), "b");
  EXPECT_EQ(field.selection(), (ByteRange{0, 0}));
}

TEST_F(FieldTest, DeletingASelectionTakesOneRerender) {
  field_test::set_text(field, "abcdef", 0);
  field.select_right();
  field.select_right();
  notified.take();
  field.delete_();
  EXPECT_EQ(field.content(), "cdef");
  // The text is already selected, so the selecting step of a lone backspace, with its own
  // notification, drops out.
  EXPECT_EQ(notified.take(), 1);
  EXPECT_EQ(services.alerts, 0);
}

TEST_F(FieldTest, BackspaceWhileComposingRemovesTheWholeComposition) {
  field_test::set_text(field, "ab", 2);
  field.replace_and_mark_range(std::nullopt, "\u306B\u307B", std::nullopt);
  ASSERT_EQ(field.marked(), (ByteRange{2, 8}));
  // The marked bytes 2 to 8, two kana of 3 bytes, go together; removing a single grapheme would
  // leave one of them behind.
  field.backspace();
  EXPECT_EQ(field.content(), "ab");
  EXPECT_FALSE(field.marked());
  EXPECT_EQ(field.cursor_offset(), 2u);
}

TEST_F(FieldTest, SelectAllSelectsForwardWithTwoRerenders) {
  field_test::set_text(field, "h\u00E9llo", 3);
  // Leaves {1, 3} selected backwards, so the test shows that select_all also resets the direction.
  field.select_left();
  ASSERT_TRUE(field.reversed());
  notified.take();
  field.select_all();
  EXPECT_EQ(field.selection(), (ByteRange{0, 6}));
  EXPECT_FALSE(field.reversed());
  EXPECT_EQ(notified.take(), 2);
}

TEST_F(FieldTest, PasteTurnsLineFeedsIntoSpacesButTheInputMethodsItemDoesNot) {
  QGuiApplication::clipboard()->setText("one\r\ntwo");
  // Only the line feed is replaced: the carriage return stays, so the result is 3 + 1 + 1 + 3 = 8
  // bytes.
  field.paste();
  EXPECT_EQ(field.content(), "one\r two");
  EXPECT_EQ(field.cursor_offset(), 8u);

  field.clear();
  QMimeData item;
  item.setText("one\r\ntwo");
  field.insert_clipboard_item(&item);
  EXPECT_EQ(field.content(), "one\r\ntwo");

  QMimeData no_text;
  no_text.setData("image/png", "\x89PNG");
  notified.take();
  field.insert_clipboard_item(&no_text);
  // The clipboard takes ownership of the new object. It holds no text, so paste changes nothing
  // and sends no notification.
  QGuiApplication::clipboard()->setMimeData(new QMimeData);
  field.paste();
  EXPECT_EQ(field.content(), "one\r\ntwo");
  EXPECT_EQ(notified.take(), 0);
}

TEST_F(FieldTest, CopyAndCutPutTheSelectedTextOnTheClipboard) {
  field_test::set_text(field, "abc\u00E9f", 1);
  field.select_right();
  field.select_right();
  field.select_right();
  field.copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("bc\u00E9"));
  EXPECT_EQ(field.content(), "abc\u00E9f");

  // Three steps from byte 1 had reached 5, as the accented letter is 2 bytes; this one brings the
  // end back to 3, leaving "bc" for the cut.
  field.select_left();
  field.cut();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "bc");
  EXPECT_EQ(field.content(), "a\u00E9f");
  EXPECT_EQ(field.selection(), (ByteRange{1, 1}));
}

TEST_F(FieldTest, MaskedFieldNeverGivesItsTextToTheClipboard) {
  TextInput password("", true);
  field_test::NotifyCounter password_notified(password);
  password.replace_range(std::nullopt, "secret");
  password.select_all();
  QGuiApplication::clipboard()->setText("before");
  password_notified.take();
  password.copy();
  password.cut();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_EQ(password.content(), "secret");
  EXPECT_EQ(password_notified.take(), 0);
}

TEST(MaskedOffsets, MapBetweenContentAndBullets) {
  field_test::app();
  TextInput password("", true);
  password.replace_range(std::nullopt, "a\u00E9");  // 1 + 2 bytes
  struct Case {
    std::size_t display, content;
  };
  // A bullet is 3 bytes on display, so 4 is inside the second bullet and rounds down to the
  // character at byte 1. 9 is past both bullets and stops at the content's end, 3.
  for (const Case c : {Case{0, 0}, Case{2, 0}, Case{3, 1}, Case{4, 1}, Case{6, 3}, Case{9, 3}}) {
    EXPECT_EQ(password.content_offset_for_display(c.display), c.content) << c.display;
  }
  EXPECT_EQ(password.display_offset_for_content(1), 3u);
  EXPECT_EQ(password.display_offset_for_content(3), 6u);

  TextInput plain("", false);
  plain.replace_range(std::nullopt, "a\u00E9");
  // Unmasked, offsets pass through unchanged, even 2, which is inside the accented letter.
  EXPECT_EQ(plain.content_offset_for_display(2), 2u);
  EXPECT_EQ(plain.display_offset_for_content(3), 3u);
}

TEST_F(FieldTest, PointerSelectionClampsAboveAndBelowTheLine) {
  field.resize(300, 40);
  field_test::set_text(field, "hello world", 0);
  notified.take();
  EXPECT_EQ(field.offset_for_point({50, 20}), 0u) << "before any paint";
  field.grab();
  ASSERT_TRUE(field.cached_bounds());
  const auto b = *field.cached_bounds();

  // Above the line the pointer means the start and below it the end, although both presses here
  // share the same x.
  field.pointer_down({b.x + 10, b.y - 1}, false);
  EXPECT_EQ(field.selection(), (ByteRange{0, 0}));
  EXPECT_EQ(notified.take(), 1);
  field.pointer_up();
  field.pointer_down({b.x + 10, b.y + b.height + 1}, false);
  EXPECT_EQ(field.selection(), (ByteRange{11, 11}));
  field.pointer_up();
  EXPECT_EQ(field.offset_for_point({b.x + 10, b.y + b.height}), 1u) << "bottom edge is inside";

  // Shift extends from the anchor: the cursor end moves, the other stays.
  field.pointer_down({b.x - 50, b.y + 5}, true);
  // The press below the line left the cursor at 11, which now serves as the anchor; a point left
  // of the text gives 0.
  EXPECT_EQ(field.selection(), (ByteRange{0, 11}));
  EXPECT_TRUE(field.reversed());

  // A drag, then moves after the release change nothing.
  field.pointer_down({b.x + b.width, b.y + 5}, false);
  // The press sets the anchor at 11 and the move takes the cursor to 0; after pointer_up dragging
  // is off, so a further move is ignored.
  field.pointer_move({b.x - 5, b.y + 5});
  EXPECT_EQ(field.selection(), (ByteRange{0, 11}));
  field.pointer_up();
  EXPECT_FALSE(field.dragging());
  notified.take();
  field.pointer_move({b.x + b.width, b.y + 5});
  EXPECT_EQ(field.selection(), (ByteRange{0, 11}));
  EXPECT_EQ(notified.take(), 0);
}

TEST_F(FieldTest, ClearEmptiesEverythingButPlaceholderAndMask) {
  field.resize(300, 40);
  field_test::set_text(field, "hello", 1);
  field.select_right();
  field.replace_and_mark_range(std::nullopt, "x", std::nullopt);
  field.grab();
  field.pointer_down({0, 0}, false);
  // Makes sure there is state to drop; otherwise the expectations after clear() could pass without
  // it doing anything.
  ASSERT_TRUE(field.marked() && field.cached_line() && field.dragging());
  notified.take();

  field.clear();
  EXPECT_EQ(field.content(), "");
  EXPECT_EQ(field.selection(), (ByteRange{0, 0}));
  EXPECT_FALSE(field.reversed());
  EXPECT_FALSE(field.marked());
  EXPECT_FALSE(field.cached_line());
  EXPECT_FALSE(field.cached_bounds());
  EXPECT_FALSE(field.dragging());
  EXPECT_EQ(field.placeholder(), "Email");
  EXPECT_FALSE(field.masked());
  // clear() sends no notification of its own, unlike the edits above.
  EXPECT_EQ(notified.take(), 0);
}

TEST_F(FieldTest, CharacterPaletteGoesToTheWindow) {
  notified.take();
  field.show_character_palette();
  EXPECT_EQ(services.palettes, 1);
  EXPECT_EQ(notified.take(), 0);
}

}  // namespace
