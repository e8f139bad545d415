// What a user sees of the field, read back from the pixels it paints: the
// box, the dimmed placeholder, the text, bullets, the selection and the
// cursor.
#include <gtest/gtest.h>
#include <QImage>
#include <QPalette>
#include <QVBoxLayout>

#include "field_test_support.hpp"

namespace {

using nuvoplenk::input::TextInput;

constexpr int WIDTH = 300;

struct Rgb {
  int r, g, b;
};

Rgb pixel(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return {c.red(), c.green(), c.blue()};
}

void expect_near(Rgb actual, Rgb expected, int tolerance, const char* what) {
  EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
  EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
  EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

// The darkest pixel of the element (the line's area inside the padding), and
// whether every non-white pixel there is a neutral grey.
struct Ink {
  int darkest = 255;
  bool neutral = true;
  int columns = 0;  // columns holding any ink
};

Ink ink_in(const QImage& image, const QRect& area) {
  Ink ink;
  for (int x = area.left(); x <= area.right(); ++x) {
    bool any = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const Rgb p = pixel(image, x, y);
      if (p.r == 255 && p.g == 255 && p.b == 255) continue;
      any = true;
      ink.darkest = std::min(ink.darkest, p.r);
      if (p.r != p.g || p.g != p.b) ink.neutral = false;
    }
    ink.columns += any;
  }
  return ink;
}

// Runs of inked columns along the element: one per separate glyph.
int glyph_runs(const QImage& image, const QRect& area) {
  int runs = 0;
  bool inside = false;
  for (int x = area.left(); x <= area.right(); ++x) {
    bool any = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const Rgb p = pixel(image, x, y);
      any = any || p.r < 200;
    }
    runs += any && !inside;
    inside = any;
  }
  return runs;
}

class RenderingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QPalette palette = window.palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&email);
    layout->addWidget(&password);
    layout->addWidget(&other);
    other.setFocusPolicy(Qt::StrongFocus);
    window.resize(WIDTH, 200);
    window.show();
  }

  QImage shot(TextInput& field) { return field.grab().toImage(); }
  QRect element(const TextInput& field) { return field.element_rect().toRect(); }
  // The column where the cursor of `field` stands after the last paint.
  int cursor_x(const TextInput& field, std::size_t display_offset) {
    return qRound(field.element_rect().left() + field.cached_line()->x_for_index(display_offset));
  }

  QApplication& app = field_test::app();
  QWidget window;
  TextInput email{"Email", false};
  TextInput password{"", true};
  QWidget other;
};

TEST_F(RenderingTest, BoxHasItsBorderAndWhiteBackground) {
  const QImage image = shot(email);
  EXPECT_EQ(image.height(), 40);
  EXPECT_EQ(image.width(), WIDTH);
  expect_near(pixel(image, WIDTH / 2, 0), {0xCB, 0xD7, 0xCC}, 2, "top border");
  expect_near(pixel(image, 0, 20), {0xCB, 0xD7, 0xCC}, 2, "left border");
  expect_near(pixel(image, WIDTH / 2, 5), {255, 255, 255}, 0, "background");
}

TEST_F(RenderingTest, PlaceholderIsDimmedUntilSomethingIsTyped) {
  other.setFocus();
  const Ink placeholder = ink_in(shot(email), element(email));
  ASSERT_GT(placeholder.columns, 10) << "the font renders";
  EXPECT_TRUE(placeholder.neutral);
  // Black at 35 % over white is grey 166 where a glyph covers a pixel fully.
  EXPECT_NEAR(placeholder.darkest, 166, 6);

  email.replace_text_in_range(std::nullopt, "a");
  const Ink typed = ink_in(shot(email), element(email));
  EXPECT_LT(typed.darkest, 60);
  EXPECT_LT(typed.columns, placeholder.columns);
}

TEST_F(RenderingTest, FocusedEmptyPasswordFieldShowsOnlyTheCursor) {
  password.focus();
  const QImage image = shot(password);
  const QRect area = element(password);
  const int x = area.left();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    expect_near(pixel(image, x, y), {0x22, 0x63, 0x47}, 0, "cursor");
    expect_near(pixel(image, x + 1, y), {0x22, 0x63, 0x47}, 0, "cursor");
  }
  expect_near(pixel(image, x + 2, area.center().y()), {255, 255, 255}, 0, "2 pixels wide");
  expect_near(pixel(image, x, area.top() - 1), {255, 255, 255}, 0, "element height");
  EXPECT_EQ(ink_in(image, area.adjusted(3, 0, 0, 0)).columns, 0) << "no text";

  other.setFocus();
  EXPECT_EQ(ink_in(shot(password), area).columns, 0) << "no cursor without focus";
}

TEST_F(RenderingTest, MaskedTextShowsOneBulletPerCharacterAndTheCursorAfterTheSecond) {
  password.replace_range(std::nullopt, "a\u00E9\U0001F600");
  password.left();
  password.focus();
  const QImage image = shot(password);
  ASSERT_EQ(password.cached_line()->text(), "\u2022\u2022\u2022");
  const int cursor = cursor_x(password, 6);
  expect_near(pixel(image, cursor, element(password).top()), {0x22, 0x63, 0x47}, 0, "cursor");
  // Leave out the cursor's columns when counting the bullets.
  QRect area = element(password);
  area.setRight(cursor - 1);
  EXPECT_EQ(glyph_runs(image, area), 2);
  area.setLeft(cursor + 2);
  area.setRight(element(password).right());
  EXPECT_EQ(glyph_runs(image, area), 1);
}

TEST_F(RenderingTest, CursorAtTheEndStandsAtTheLinesWidth) {
  email.focus();
  email.replace_range(std::nullopt, "hello");
  const QImage image = shot(email);
  const int x = qRound(email.element_rect().left() + email.cached_line()->width());
  expect_near(pixel(image, x, element(email).top()), {0x22, 0x63, 0x47}, 0, "cursor");
  expect_near(pixel(image, x + 1, element(email).bottom()), {0x22, 0x63, 0x47}, 0, "cursor");
}

TEST_F(RenderingTest, SelectionIsTranslucentBlueVioletAndHidesTheCursor) {
  email.replace_range(std::nullopt, "hello");
  email.select_all();
  // 0x3311FF at alpha 0x30 over white.
  const Rgb tint{217, 210, 255};
  for (const bool focused : {true, false}) {
    focused ? email.focus() : other.setFocus();
    const QImage image = shot(email);
    const QRect area = element(email);
    const int right = cursor_x(email, 5);
    // The top row of the element holds no glyph, only the selection.
    expect_near(pixel(image, area.left() + 1, area.top()), tint, 2, "selection start");
    expect_near(pixel(image, right - 2, area.bottom()), tint, 2, "selection end");
    expect_near(pixel(image, right + 2, area.top()), {255, 255, 255}, 0, "after the selection");
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const Rgb p = pixel(image, right, y);
      EXPECT_FALSE(p.r == 0x22 && p.g == 0x63 && p.b == 0x47) << "no cursor";
    }
  }
}

TEST_F(RenderingTest, CompositionIsUnderlinedInItsOwnRun) {
  email.replace_range(std::nullopt, "ab");
  email.replace_and_mark_range(std::nullopt, "c", std::nullopt);
  const auto frame = email.prepaint(email.element_rect());
  const auto& runs = frame.line->runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[0].underline);
  EXPECT_TRUE(runs[1].underline);
  EXPECT_EQ(runs[1].start, 2u);
  EXPECT_EQ(runs[1].end, 3u);
  EXPECT_EQ(runs[1].color, runs[0].color);

  TextInput whole("", false);
  whole.replace_and_mark_range(std::nullopt, "abc", std::nullopt);
  const auto whole_frame = whole.prepaint(whole.element_rect());
  ASSERT_EQ(whole_frame.line->runs().size(), 1u);
  EXPECT_TRUE(whole_frame.line->runs()[0].underline);

  // The underline shows below the composed letter and not below the others.
  const QImage image = shot(email);
  const QRect area = element(email);
  const int c_mid = qRound(area.left() + (frame.line->x_for_index(2) + frame.line->width()) / 2);
  const int a_mid = qRound(area.left() + frame.line->x_for_index(1) / 2);
  const auto& line = *frame.line;
  const int baseline =
      qRound(area.top() + (22 - line.ascent() - line.descent()) / 2 + line.ascent());
  auto underline_at = [&](int x) {
    for (int y = baseline + 1; y <= area.bottom(); ++y) {
      if (pixel(image, x, y).r < 128) return true;
    }
    return false;
  };
  EXPECT_TRUE(underline_at(c_mid));
  EXPECT_FALSE(underline_at(a_mid));
}

TEST_F(RenderingTest, PaintLeavesTheLineAndBoundsForHitTesting) {
  email.replace_range(std::nullopt, "hello");
  EXPECT_FALSE(email.cached_line());
  window.grab();
  ASSERT_TRUE(email.cached_line() && email.cached_bounds());
  EXPECT_EQ(email.cached_line()->text(), "hello");
  const auto b = *email.cached_bounds();
  const QPointF origin = email.mapTo(&window, email.element_rect().topLeft());
  EXPECT_EQ(b.x, origin.x());
  EXPECT_EQ(b.y, origin.y());
  EXPECT_EQ(b.height, 22);
  EXPECT_EQ(email.offset_for_point({b.x + email.cached_line()->width() + 20, b.y + 5}), 5u);
}

// Qt ends a laid-out line at U+2028 LINE SEPARATOR; the field's line must
// hold all of the content, drawn and reachable by the pointer.
TEST_F(RenderingTest, LineSeparatorDoesNotEndTheLine) {
  email.replace_range(std::nullopt, "ab\u2028cd");  // c at byte 5, d at 6
  window.grab();
  const QImage image = shot(email);
  const auto& line = *email.cached_line();
  EXPECT_GT(line.x_for_index(5), line.x_for_index(2));
  EXPECT_GT(line.x_for_index(6), line.x_for_index(5));
  QRect after = element(email);
  after.setLeft(qRound(email.element_rect().left() + line.x_for_index(5)));
  EXPECT_GT(ink_in(image, after).columns, 3) << "\"cd\" is drawn";

  const auto b = *email.cached_bounds();
  EXPECT_EQ(email.offset_for_point({b.x + line.width() + 20, b.y + 5}), 7u);
  EXPECT_EQ(
      email.offset_for_point({b.x + (line.x_for_index(5) + line.x_for_index(6)) / 2 - 1, b.y + 5}),
      5u);
}

// Content wider than the field scrolls so that the cursor stays inside the
// box, and nothing is drawn over the padding or the border.
TEST_F(RenderingTest, LongContentScrollsToKeepTheCursorInsideTheBox) {
  email.focus();
  email.replace_range(std::nullopt, std::string(100, 'm'));
  const QRect area = element(email);
  auto cursor_columns = [&](const QImage& image) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
      const Rgb p = pixel(image, x, area.center().y());
      if (p.r == 0x22 && p.g == 0x63 && p.b == 0x47) columns.push_back(x);
    }
    return columns;
  };
  auto expect_clean_edge = [&](const QImage& image) {
    for (int y = area.top(); y <= area.bottom(); ++y) {  // clear of the rounded corners
      for (int x = area.right() + 1; x < WIDTH - 1; ++x) {
        expect_near(pixel(image, x, y), {255, 255, 255}, 0, "right padding");
      }
      expect_near(pixel(image, WIDTH - 1, y), {0xCB, 0xD7, 0xCC}, 8, "right border");
    }
  };

  QImage image = shot(email);
  std::vector<int> cursor = cursor_columns(image);
  ASSERT_EQ(cursor.size(), 2u) << "the cursor is drawn";
  EXPECT_GE(cursor.front(), area.left());
  EXPECT_LE(cursor.back(), area.right());
  EXPECT_GT(email.cached_scroll_x(), 0);
  expect_clean_edge(image);

  // Every offset stays in reach: the box's right end is the content's end,
  // its left end far into the content.
  const auto b = *email.cached_bounds();
  EXPECT_EQ(email.offset_for_point({b.x + b.width, b.y + 5}), 100u);
  EXPECT_GT(email.offset_for_point({b.x, b.y + 5}), 50u);

  // A move that keeps the cursor inside does not scroll.
  const float scrolled = email.cached_scroll_x();
  email.left();
  email.left();
  shot(email);
  EXPECT_EQ(email.cached_scroll_x(), scrolled);

  email.home();
  image = shot(email);
  cursor = cursor_columns(image);
  ASSERT_EQ(cursor.size(), 2u);
  EXPECT_EQ(cursor.front(), area.left());
  EXPECT_EQ(email.cached_scroll_x(), 0);
  expect_clean_edge(image);
}

}  // namespace
