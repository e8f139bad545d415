// The input-method side of the field, driven through Qt's own input-method
// events and queries: UTF-16 positions, composition, rectangles and
// hit-testing.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>

#include "field_test_support.hpp"

namespace {

using nuvoplenk::input::ByteRange;
using nuvoplenk::input::TextInput;
using nuvoplenk::input::Utf16Range;

// Delivers Qt input-method events and queries to a TextInput and checks the text, marked range,
// cursor and rectangles that result. compose and commit change the field and query reads it back;
// all three use sendEvent, which returns only after the field has handled the event, so a check
// can follow at once. The field's own ranges count UTF-8 bytes while Qt counts UTF-16 units, so
// many expected numbers here are conversions. Tests that need geometry paint first with grab().
QVariant query(TextInput& field, Qt::InputMethodQuery q) {
  QInputMethodQueryEvent event(q);
  QCoreApplication::sendEvent(&field, &event);
  return event.value(q);
}

// A composition string with the caret where the input method puts it.
void compose(TextInput& field, const QString& preedit, int caret) {
  // The attribute's start is the caret, counted in UTF-16 units from the start of the preedit; a
  // length of 0 would ask for a hidden cursor, hence the 1.
  QList<QInputMethodEvent::Attribute> attributes;
  attributes.append({QInputMethodEvent::Cursor, caret, 1, QVariant()});
  QInputMethodEvent event(preedit, attributes);
  QCoreApplication::sendEvent(&field, &event);
}

// The event carries no preedit, so whatever is marked gives way to the committed text.
void commit(TextInput& field, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QCoreApplication::sendEvent(&field, &event);
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { field_test::app(); }
};

TEST_F(BridgeTest, Utf16PositionsAroundASurrogatePair) {
  TextInput field("", false);
  field.replace_range(std::nullopt, "a\U0001F600");  // 1 + 4 bytes, 1 + 2 units
  EXPECT_EQ(field.selected_range_utf16().range, (Utf16Range{3, 3}));
  EXPECT_EQ(query(field, Qt::ImCursorPosition).toInt(), 3);
  EXPECT_EQ(query(field, Qt::ImSurroundingText).toString(), QString::fromUtf8("a\U0001F600"));

  struct Case {
    Utf16Range asked;
    std::string text;
    Utf16Range adjusted;
  };
  // Unit 2 lies between the emoji's two surrogates, so {2, 3} has its start moved up to 3 and
  // comes back empty rather than with half a character. Ends past the text are pulled back to its
  // 3 units: {0, 10} becomes {0, 3} and {7, 9} becomes {3, 3}.
  for (const Case& c : {Case{{1, 3}, "\U0001F600", {1, 3}}, Case{{2, 3}, "", {3, 3}},
                        Case{{0, 10}, "a\U0001F600", {0, 3}}, Case{{7, 9}, "", {3, 3}}}) {
    Utf16Range adjusted;
    EXPECT_EQ(field.text_in_range(c.asked, &adjusted), c.text) << c.asked.start;
    EXPECT_EQ(adjusted, c.adjusted) << c.asked.start;
  }
  // A byte offset inside the emoji still counts the whole character.
  EXPECT_EQ(field.to_utf16_offset(2), 3u);
  // A unit inside the pair also rounds forward: unit 2 maps to byte 5, the end of the 4-byte emoji
  // that starts at byte 1.
  EXPECT_EQ(field.from_utf16_range({2, 2}), (ByteRange{5, 5}));
}

TEST_F(BridgeTest, CompositionIsMarkedUntilCommitted) {
  TextInput field("", false);
  compose(field, "n", 1);
  EXPECT_EQ(field.marked(), (ByteRange{0, 1}));
  EXPECT_EQ(field.selection(), (ByteRange{1, 1}));
  compose(field, "ni", 2);
  EXPECT_EQ(field.content(), "ni");
  EXPECT_EQ(field.marked(), (ByteRange{0, 2}));
  EXPECT_EQ(field.marked_range_utf16(), (Utf16Range{0, 2}));
  EXPECT_EQ(field.selection(), (ByteRange{2, 2}));
  commit(field, QString::fromUtf8("\u306B"));
  EXPECT_EQ(field.content(), "\u306B");
  EXPECT_FALSE(field.marked());
  EXPECT_EQ(field.selection(), (ByteRange{3, 3}));
}

TEST_F(BridgeTest, CaretInsideTheCompositionIsCountedFromItsStart) {
  TextInput field("", false);
  field.replace_range(std::nullopt, "\u00E9\u00E9");
  // Two 2-byte letters put the composition at byte 4, and two 3-byte kana end it at 10. Caret 1 is
  // one kana in, so byte 4 + 3 = 7. In UTF-16 each of the four characters is one unit, hence 2 to
  // 4.
  compose(field, QString::fromUtf8("\u304B\u3093"), 1);
  EXPECT_EQ(field.marked(), (ByteRange{4, 10}));
  EXPECT_EQ(field.selection(), (ByteRange{7, 7}));
  EXPECT_EQ(field.marked_range_utf16(), (Utf16Range{2, 4}));
}

TEST_F(BridgeTest, EmptyCompositionRemovesTheMarkedText) {
  TextInput field("", false);
  field.replace_range(std::nullopt, "ab");
  compose(field, "xy", 2);
  ASSERT_EQ(field.content(), "abxy");
  QInputMethodEvent cancel;
  QCoreApplication::sendEvent(&field, &cancel);
  EXPECT_EQ(field.content(), "ab");
  EXPECT_FALSE(field.marked());
  EXPECT_EQ(field.selection(), (ByteRange{2, 2}));

  // With nothing marked, an empty event leaves the selection's text alone.
  field.select_all();
  QInputMethodEvent nothing;
  QCoreApplication::sendEvent(&field, &nothing);
  EXPECT_EQ(field.content(), "ab");
}

// Input methods that rewrite the text before the cursor send the range to
// replace with the commit, counted from the composition's start (or the
// cursor when nothing is composed).
TEST_F(BridgeTest, CommitWithAReplacementRangeReplacesThatRange) {
  struct Case {
    const char* what;
    std::string before;
    QString composing;  // empty: nothing marked
    QString commit;
    int from, length;
    std::string after;
    std::size_t cursor;
  };
  // In the emoji case the cursor stands at unit 4, so -3 and 2 give units 1 to 3, the whole pair.
  // In the clamp case the range runs from -3 to 1 and its ends are clamped separately, so just "a"
  // goes; moving the start to 0 and keeping length 4 would take "b" too. In the last case "xy" is
  // dropped, and counting back from its start at 2 replaces "b".
  const Case cases[] = {
      {"correct the word before the cursor", "teh", "", "the", -3, 3, "the", 3},
      {"delete surrounding text", "abc", "", "", -1, 1, "ab", 2},
      {"count UTF-16 units", "a\U0001F600b", "", "x", -3, 2, "axb", 2},
      {"clamp at the start", "ab", "", "x", -5, 4, "xb", 1},
      {"count from the composition's start", "ab", "xy", "Z", -1, 1, "aZ", 2},
  };
  for (const Case& c : cases) {
    TextInput field("", false);
    field.replace_range(std::nullopt, c.before);
    if (!c.composing.isEmpty()) compose(field, c.composing, c.composing.size());
    QInputMethodEvent event;
    event.setCommitString(c.commit, c.from, c.length);
    QCoreApplication::sendEvent(&field, &event);
    EXPECT_EQ(field.content(), c.after) << c.what;
    EXPECT_EQ(field.selection(), (ByteRange{c.cursor, c.cursor})) << c.what;
    EXPECT_FALSE(field.marked()) << c.what;
  }
}

TEST_F(BridgeTest, TypedCharacterReplacesTheComposition) {
  TextInput field("", false);
  field.replace_range(std::nullopt, "a");
  compose(field, "ka", 2);
  // The key arrives as an ordinary key press, not as an input-method event, yet its text still
  // replaces the marked "ka" instead of landing after it.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  QCoreApplication::sendEvent(&field, &key);
  EXPECT_EQ(field.content(), "ax");
  EXPECT_FALSE(field.marked());
  EXPECT_EQ(field.selection(), (ByteRange{2, 2}));
}

TEST_F(BridgeTest, RectanglesAndHitTestingAnswerNothingBeforeTheFirstPaint) {
  TextInput field("", false);
  field.resize(300, 40);
  field.replace_range(std::nullopt, "abc");
  EXPECT_FALSE(query(field, Qt::ImCursorRectangle).isValid());
  EXPECT_FALSE(field.range_bounds({0, 1}, {0, 0, 100, 22}));
  EXPECT_FALSE(field.index_at_point({20, 20}));
  EXPECT_EQ(field.inputMethodQuery(Qt::ImCursorPosition, QPointF(20, 20)), -1);

  // grab() renders the widget and so runs its paint, which leaves the line and bounds these
  // answers need; clear() drops them again.
  field.grab();
  EXPECT_TRUE(query(field, Qt::ImCursorRectangle).isValid());
  EXPECT_TRUE(field.index_at_point({20, 20}));
  field.clear();
  EXPECT_FALSE(field.range_bounds({0, 1}, {0, 0, 100, 22}));
}

TEST_F(BridgeTest, MaskedFieldMeasuresBulletsButAnswersTheStoredText) {
  TextInput field("", true);
  field.resize(300, 40);
  field.replace_range(std::nullopt, "a\u00E9\U0001F600");  // 1 + 1 + 2 UTF-16 units
  field.grab();
  ASSERT_TRUE(field.cached_line() && field.cached_bounds());
  const auto line = field.cached_line();
  const auto element = *field.cached_bounds();
  ASSERT_EQ(line->text(), "\u2022\u2022\u2022");
  const float bullet = line->width() / 3;

  const auto second = field.range_bounds({1, 2}, element);
  ASSERT_TRUE(second);
  EXPECT_NEAR(second->x, element.x + bullet, 0.5);
  EXPECT_NEAR(second->width, bullet, 0.5);
  EXPECT_EQ(second->y, element.y);
  EXPECT_EQ(second->height, element.height);
  EXPECT_EQ(field.text_in_range({1, 2}), "\u00E9");

  // Hit-testing every pixel across the bullets lands on character boundaries
  // of the stored text, never inside the emoji's surrogate pair.
  for (float x = element.x; x < element.x + line->width(); x += 1) {
    const auto at = field.index_at_point({x, element.y + 5});
    ASSERT_TRUE(at) << x;
    EXPECT_TRUE(*at == 0 || *at == 1 || *at == 2 || *at == 4) << *at;
  }
  EXPECT_FALSE(field.index_at_point({element.x + line->width() + 1, element.y + 5}));
  // The bottom edge already counts as outside here, unlike in offset_for_point, which still
  // accepts it.
  EXPECT_FALSE(field.index_at_point({element.x + 5, element.y + element.height}));
}

TEST_F(BridgeTest, QtRectangleAndPointQueriesUseWidgetCoordinates) {
  QWidget window;
  window.resize(400, 200);
  TextInput field("", false, &window);
  field.setGeometry(50, 70, 300, 40);
  field.replace_range(std::nullopt, "abc");
  window.grab();
  const QRectF cursor = query(field, Qt::ImCursorRectangle).toRectF();
  const QRectF element = field.element_rect();
  EXPECT_NEAR(cursor.left(), element.left() + field.cached_line()->width(), 0.5);
  EXPECT_EQ(cursor.top(), element.top());
  EXPECT_EQ(cursor.height(), element.height());
  // The painted bounds are in window coordinates, so they include the field's x of 50; the query's
  // rectangle above leaves it out.
  EXPECT_EQ(field.cached_bounds()->x, 50 + element.left()) << "cached in window coordinates";

  // Hit-testing as the platform asks for it: through the focus object.
  window.show();
  QApplication::setActiveWindow(&window);
  field.focus();
  QCoreApplication::processEvents();
  ASSERT_EQ(QGuiApplication::focusObject(), &field);
  // Offset 2 is the right edge of "b". One pixel before it the answer is 1, the character under
  // the point, and not 2, the nearest boundary.
  const QPointF past_b(element.left() + field.cached_line()->x_for_index(2) - 1, element.top() + 5);
  EXPECT_EQ(QGuiApplication::inputMethod()->queryFocusObject(Qt::ImCursorPosition, past_b), 1);
  // Qt takes an empty answer as "ask without the point"; -1 stands for none.
  EXPECT_EQ(QGuiApplication::inputMethod()->queryFocusObject(Qt::ImCursorPosition,
                                                             QPointF(element.right() + 5, 20)),
            -1);
}

}  // namespace
