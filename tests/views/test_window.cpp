// The main window as a user sees it: rendered offscreen with the built-in
// fonts and grabbed, then read at known points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEnterEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <QImage>
#include <QScrollArea>

#include "assets/assets.hpp"
#include "views/fonts.hpp"
#include "views/kit.hpp"
#include "views/main_window.hpp"
#include "views/palette.hpp"
#include "views_test_support.hpp"

namespace {

using namespace views_test;
namespace views = nuvoplenk::views;

class Window : public ViewsTest {
 protected:
  // A window of the given size over the app, laid out and painted.
  views::MainWindow& window(TrackerApp& a, int width = views::WINDOW_WIDTH,
                            int height = views::WINDOW_HEIGHT) {
    window_ = std::make_unique<views::MainWindow>(a);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->resize(width, height);
    window_->show();
    window_->render();
    settle();
    return *window_;
  }

  QImage shot() {
    settle();
    return window_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  template <class W>
  W* find(const char* name) {
    W* w = window_->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // Where a child sits in the window.
  QRect in_window(const QWidget* w) {
    return QRect(w->mapTo(window_.get(), QPoint(0, 0)), w->size());
  }

  void TearDown() override {
    window_.reset();
    ViewsTest::TearDown();
  }

  std::unique_ptr<views::MainWindow> window_;
};

::testing::AssertionResult near(QColor got, QColor want, int tolerance = 2) {
  if (std::abs(got.red() - want.red()) <= tolerance &&
      std::abs(got.green() - want.green()) <= tolerance &&
      std::abs(got.blue() - want.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "got " << got.name().toStdString() << ", want " << want.name().toStdString();
}

QColor at(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

// The blend of `color` at `opacity` over `under`, as the screen shows it.
QColor faded(QColor color, QColor under, double opacity) {
  auto mix = [&](int c, int u) {
    return static_cast<int>(std::lround(c * opacity + u * (1 - opacity)));
  };
  return QColor(mix(color.red(), under.red()), mix(color.green(), under.green()),
                mix(color.blue(), under.blue()));
}

// The darkest pixel of a rectangle, by its grey value.
int darkest(const QImage& image, QRect r) {
  int out = 255;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) out = std::min(out, qGray(image.pixel(x, y)));
  }
  return out;
}

void hover(QWidget* w) {
  QEnterEvent enter(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)),
                    w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &enter);
}

void unhover(QWidget* w) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
}

TEST_F(Window, FrameAndSignInCardInThePalette) {
  TrackerApp& a = started(std::string(nuvoplenk::app::DEFAULT_SERVER));
  window(a);
  const QImage image = shot();
  ASSERT_EQ(image.size(), QSize(440, 620));

  // Header: 56 high, white, its bottom row the border colour, then the page.
  EXPECT_EQ(in_window(find<QWidget>("body")).top(), 56);
  EXPECT_TRUE(near(at(image, 5, 5), views::color::SURFACE));
  EXPECT_TRUE(near(at(image, 5, 54), views::color::SURFACE));
  EXPECT_TRUE(near(at(image, 5, 55), views::color::BORDER, 0));
  EXPECT_TRUE(near(at(image, 5, 56), views::color::PAGE, 0));

  // The card 20 in from the column's edge: page, border, surface.
  const QRect card = in_window(find<QWidget>("column")).adjusted(20, 20, -20, -20);
  EXPECT_EQ(card.left(), 20);
  const int mid = 56 + 20 + 100;
  EXPECT_TRUE(near(at(image, 19, mid), views::color::PAGE, 0));
  EXPECT_TRUE(near(at(image, 20, mid), views::color::BORDER, 0));
  EXPECT_TRUE(near(at(image, 21, mid), views::color::SURFACE, 0));
  EXPECT_TRUE(near(at(image, 419, mid), views::color::BORDER, 0));
  EXPECT_TRUE(near(at(image, 420, mid), views::color::PAGE, 0));

  // The sign-in button fills the card's width in the accent colour.
  auto* button = find<views::Button>("sign-in");
  const QRect b = in_window(button);
  EXPECT_EQ(b.left(), 20 + 1 + 24);
  EXPECT_EQ(b.width(), 400 - 2 - 48);
  EXPECT_TRUE(near(at(image, b.left() + 4, b.center().y()), views::color::ACCENT, 0));
  EXPECT_EQ(button->label()->text().toStdString(), "Sign in");
  // The built-in address: no server line.
  for (auto* text : window_->findChildren<views::Text*>()) {
    EXPECT_FALSE(text->isVisible() && text->text().startsWith(QStringLiteral("Server:")));
  }
}

TEST_F(Window, ServerLineForAnotherService) {
  TrackerApp& a = started();  // the fake service's address, not the built-in one
  window(a);
  views::Text* line = nullptr;
  for (auto* text : window_->findChildren<views::Text*>()) {
    if (text->isVisible() && text->text().startsWith(QStringLiteral("Server: "))) line = text;
  }
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text().toStdString(), "Server: " + svc.base_url());
  EXPECT_EQ(line->font().pixelSize(), 12);
  EXPECT_EQ(line->color(), views::color::MUTED);
  // It is the card's last line.
  auto* links = find<views::Text>("create");
  EXPECT_GT(in_window(line).top(), in_window(links).bottom());
}

TEST_F(Window, DisabledButtonIsDrawnWholeAtReducedOpacity) {
  TrackerApp& a = started();
  window(a);
  auto* button = find<views::Button>("sign-in");
  const QRect b = in_window(button);
  const QPoint edge(b.left() + 4, b.center().y());

  a.busy = true;
  window_->render();
  QImage image = shot();
  EXPECT_EQ(button->label()->text().toStdString(), "Signing in…");
  const QColor background = faded(views::color::ACCENT, views::color::SURFACE, 0.55);
  EXPECT_TRUE(near(at(image, edge.x(), edge.y()), background));
  // The label fades with it: nothing in the button is as dark as the accent.
  EXPECT_GT(darkest(image, b.adjusted(2, 2, -2, -2)), qGray(views::color::ACCENT.rgb()) + 40);
  // No hover colour and no pointing hand.
  hover(button);
  image = shot();
  EXPECT_TRUE(near(at(image, edge.x(), edge.y()), background));
  EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
  unhover(button);

  a.busy = false;
  window_->render();
  image = shot();
  EXPECT_TRUE(near(at(image, edge.x(), edge.y()), views::color::ACCENT, 0));
  hover(button);
  image = shot();
  EXPECT_TRUE(near(at(image, edge.x(), edge.y()), views::color::ACCENT_HOVER, 0));
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Window, LinkIsUnderlinedOnlyUnderThePointer) {
  TrackerApp& a = started();
  window(a);
  auto* link = find<views::Text>("forgot");
  const QRect r = in_window(link);
  auto accent_pixels = [&](const QImage& image) {
    // The longest run of accent pixels in a row below the text's baseline.
    const int baseline = r.top() + static_cast<int>(QFontMetricsF(link->font()).ascent());
    int best = 0;
    for (int y = baseline + 1; y <= r.bottom(); ++y) {
      int run = 0;
      for (int x = r.left(); x <= r.right(); ++x) {
        run = near(at(image, x, y), views::color::ACCENT, 8) ? run + 1 : 0;
        best = std::max(best, run);
      }
    }
    return best;
  };
  EXPECT_LT(accent_pixels(shot()), 10);
  hover(link);
  EXPECT_GE(accent_pixels(shot()), r.width() - 2);
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  unhover(link);
  EXPECT_LT(accent_pixels(shot()), 10);
}

TEST_F(Window, ColumnKeepsItsWidthAndIsCentredInAWideWindow) {
  TrackerApp& a = started();
  window(a, 1000, 700);
  const QRect column = in_window(find<QWidget>("column"));
  EXPECT_EQ(column.width(), views::COLUMN_MAX_WIDTH);
  EXPECT_EQ(column.left(), (1000 - 480) / 2);
  const QImage image = shot();
  const int mid = 56 + 20 + 100;
  EXPECT_TRUE(near(at(image, 279, mid), views::color::PAGE, 0));
  EXPECT_TRUE(near(at(image, 280, mid), views::color::BORDER, 0));
  EXPECT_TRUE(near(at(image, 719, mid), views::color::BORDER, 0));
  EXPECT_TRUE(near(at(image, 720, mid), views::color::PAGE, 0));

  // At the minimum width the column takes what there is.
  window_->resize(views::MINIMUM_WIDTH, 700);
  settle();
  EXPECT_EQ(in_window(find<QWidget>("column")).width(), views::MINIMUM_WIDTH);
}

TEST_F(Window, SignedInScreenWithTheCompanyList) {
  TrackerApp& a = started();
  sign_in(a);
  a.companies = {company("c1", "Acme", plenk_client::Role::Owner),
                 company("c2", "Globex", plenk_client::Role::Manager), company("c3", "Initech")};
  a.selected_company = "c2";
  window(a);
  QImage image = shot();

  // The header's user block.
  auto* sign_out = find<views::Text>("sign-out");
  EXPECT_TRUE(sign_out->isVisible());

  // Not clocked in: the stripe in the border colour, "READY WHEN YOU ARE".
  const QRect card = in_window(find<QWidget>("clock-card"));
  EXPECT_TRUE(near(at(image, card.left() + 2, card.center().y()), views::color::BORDER, 0));
  EXPECT_EQ(find<views::Text>("timer")->text().toStdString(), "00:00:00");
  EXPECT_EQ(find<views::Text>("timer")->color(), views::color::MUTED);

  // The selected row tinted with its dot; the others white.
  auto* selected = find<QWidget>("company-1");
  auto* other = find<QWidget>("company-0");
  const QRect row = in_window(selected);
  EXPECT_TRUE(near(at(image, row.center().x(), row.top() + 3), views::color::TINT, 0));
  EXPECT_TRUE(near(at(image, row.left() + 14 + 4, row.center().y()), views::color::ACCENT, 8));
  const QRect unselected = in_window(other);
  EXPECT_TRUE(
      near(at(image, unselected.center().x(), unselected.top() + 3), views::color::SURFACE, 0));
  // Dividers between rows only: the second row's top edge.
  EXPECT_TRUE(near(at(image, row.right() - 20, row.top()), views::color::BORDER, 0));
  EXPECT_EQ(other->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(selected->cursor().shape(), Qt::ArrowCursor);
  hover(other);
  image = shot();
  EXPECT_TRUE(
      near(at(image, unselected.center().x(), unselected.top() + 3), views::color::ROW_HOVER, 0));
  unhover(other);

  // Clocked in: the accent stripe, and the other rows faded to half.
  const int before = darkest(image, in_window(find<QWidget>("company-2")));
  a.active_session = running("c2", "Globex", NINE - HOUR);
  window_->render();
  image = shot();
  EXPECT_TRUE(near(at(image, card.left() + 2, card.center().y()), views::color::ACCENT, 0));
  EXPECT_EQ(find<views::Text>("timer")->text().toStdString(), "01:00:00");
  EXPECT_EQ(find<views::Text>("timer")->color(), views::color::INK);
  const int after = darkest(image, in_window(find<QWidget>("company-2")));
  EXPECT_NEAR(after, before * 0.5 + 255 * 0.5, 3);
  EXPECT_EQ(other->cursor().shape(), Qt::ArrowCursor);
  // The clock button is secondary now.
  const QRect clock = in_window(find<views::Button>("clock"));
  EXPECT_TRUE(
      near(at(image, clock.left() + 4, clock.center().y()), views::color::SECONDARY_BACKGROUND, 0));
  EXPECT_TRUE(near(at(image, clock.left(), clock.center().y()), views::color::SECONDARY_BORDER, 0));
}

TEST_F(Window, IdlePromptAboveTheClockCard) {
  TrackerApp& a = started();
  sign_in(a);
  a.companies = {company("c1", "Acme")};
  a.active_session = running("c1", "Acme", NINE - HOUR);
  a.idle_prompt = IdlePrompt{NINE - 20 * MINUTE, NINE - 5 * MINUTE};
  window(a);
  const QImage image = shot();

  auto* prompt = find<QWidget>("idle-prompt");
  ASSERT_TRUE(prompt->isVisible());
  std::vector<std::string> texts;
  for (auto* text : prompt->findChildren<views::Text*>())
    texts.push_back(text->text().toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "WERE YOU AWAY?",
                       "No activity from 8:40 AM to 8:55 AM (0h 15m). Keep this time, or remove "
                       "it from your hours?",
                       "Keep it", "Remove it"}));
  EXPECT_LT(in_window(prompt).bottom(), in_window(find<QWidget>("clock-card")).top());
  // The two buttons share the width; "Remove it" is secondary.
  const QRect keep = in_window(find<views::Button>("idle-keep"));
  const QRect remove = in_window(find<views::Button>("idle-remove"));
  EXPECT_EQ(keep.width(), remove.width());
  EXPECT_EQ(remove.left() - keep.right() - 1, 10);
  EXPECT_TRUE(near(at(image, keep.left() + 4, keep.center().y()), views::color::ACCENT, 0));
  EXPECT_TRUE(near(at(image, remove.left() + 4, remove.center().y()),
                   views::color::SECONDARY_BACKGROUND, 0));

  // Busy: both disabled; answered: gone.
  a.busy = true;
  window_->render();
  EXPECT_TRUE(find<views::Button>("idle-keep")->state().disabled);
  EXPECT_TRUE(find<views::Button>("idle-remove")->state().disabled);
  a.idle_prompt.reset();
  window_->render();
  settle();
  EXPECT_FALSE(prompt->isVisible());
}

TEST_F(Window, BodyScrollsUnderAFixedHeader) {
  TrackerApp& a = started();
  sign_in(a);
  a.companies = {company("c1", "Acme"), company("c2", "Globex"), company("c3", "Initech"),
                 company("c4", "Umbrella"), company("c5", "Hooli")};
  a.idle_prompt = IdlePrompt{NINE - 20 * MINUTE, NINE - 5 * MINUTE};
  window(a, views::MINIMUM_WIDTH, views::MINIMUM_HEIGHT);
  auto* body = find<QScrollArea>("body");
  QScrollBar* bar = body->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // No bar takes room from the column.
  EXPECT_EQ(in_window(find<QWidget>("column")).width(), views::MINIMUM_WIDTH);

  // The wheel scrolls the body; the header stays where it is.
  const QRect card_before = in_window(find<QWidget>("clock-card"));
  const QPoint inside(180, 300);
  QWheelEvent wheel(QPointF(inside), QPointF(body->viewport()->mapToGlobal(inside)), QPoint(),
                    QPoint(0, -360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(body->viewport(), &wheel);
  settle();
  EXPECT_GT(bar->value(), 0);
  EXPECT_LT(in_window(find<QWidget>("clock-card")).top(), card_before.top());
  const QImage image = shot();
  EXPECT_TRUE(near(at(image, 5, 5), views::color::SURFACE, 0));
  EXPECT_TRUE(near(at(image, 5, 55), views::color::BORDER, 0));
  EXPECT_EQ(in_window(find<QWidget>("body")).top(), 56);
}

TEST_F(Window, FocusRequestMovesFocusOnce) {
  TrackerApp& a = started();
  window(a);
  QApplication::setActiveWindow(window_.get());
  a.focus_email_pending = true;
  window_->render();
  EXPECT_TRUE(a.email_input->is_focused());
  EXPECT_FALSE(a.focus_email_pending);
  a.password_input->focus();
  window_->render();
  EXPECT_TRUE(a.password_input->is_focused());
}

TEST_F(Window, HandsTheFieldsBackWhenItGoes) {
  TrackerApp& a = started();
  window(a);
  EXPECT_TRUE(window_->isAncestorOf(a.email_input.get()));
  EXPECT_TRUE(window_->isAncestorOf(a.password_input.get()));
  QPointer<nuvoplenk::input::TextInput> email = a.email_input.get();
  window_.reset();
  ASSERT_FALSE(email.isNull());
  EXPECT_EQ(a.email_input->parentWidget(), nullptr);
  EXPECT_EQ(a.password_input->parentWidget(), nullptr);
  // A new window borrows them again.
  window(a);
  EXPECT_TRUE(window_->isAncestorOf(a.email_input.get()));
  EXPECT_TRUE(a.email_input->isVisible());
}

// The timer and today's total need figures of one width (tabular figures);
// IBM Plex Sans draws its default figures that way, which the plain text
// of the views relies on.
TEST_F(Window, BuiltInFontsHaveEqualWidthFigures) {
  for (int weight : {views::REGULAR, views::SEMIBOLD}) {
    const QFont font = views::ui_font(44, weight);
    const QFontInfo info(font);
    EXPECT_EQ(info.family().toStdString(), views::FAMILY);
    EXPECT_EQ(info.weight(), weight);
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QStringLiteral("00:00:00"));
    for (const char* text : {"11:11:11", "12:34:56", "78:90:19"}) {
      EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QString::fromLatin1(text)), zero) << text;
    }
  }
}
}  // namespace

namespace {

TEST(Fonts, AFileQtRefusesIsAFailure) {
  app_test::qt_app();
  const std::string junk = "not a font file";
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(junk.data()),
                                             junk.size());
  EXPECT_FALSE(nuvoplenk::views::register_fonts(bytes, bytes));
  EXPECT_FALSE(nuvoplenk::views::register_fonts(nuvoplenk::assets::font_regular(), bytes));
}

}  // namespace

namespace {

// A repaint of part of a box (the running timer repaints a small area of
// the clock card every second) gives the pixels a whole paint gives, inside
// and near the border and the rounded corners alike.
TEST(BoxPaint, PartOfTheBoxLooksAsInAWholePaint) {
  app_test::qt_app();
  namespace views = nuvoplenk::views;
  views::Box box(views::BoxStyle{views::color::SURFACE, views::color::BORDER, QMargins(4, 1, 1, 1),
                                 views::Radii{0, 11, 11, 0}});
  box.resize(300, 200);
  const QColor marker(255, 0, 255);
  QImage whole(box.size(), QImage::Format_ARGB32_Premultiplied);
  whole.fill(marker);
  box.render(&whole, QPoint(), QRegion(), QWidget::DrawChildren);
  for (const QRect part : {QRect(40, 60, 120, 50), QRect(4, 1, 20, 20), QRect(280, 180, 20, 20),
                           QRect(0, 90, 10, 10), QRect(12, 1, 270, 10)}) {
    QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(marker);
    box.render(&image, part.topLeft(), QRegion(part), QWidget::DrawChildren);
    for (int y = part.top(); y <= part.bottom(); ++y) {
      for (int x = part.left(); x <= part.right(); ++x) {
        ASSERT_EQ(image.pixel(x, y), whole.pixel(x, y))
            << "at " << x << "," << y << " of the part at " << part.x() << "," << part.y();
      }
    }
  }
}

// A dot (corner radius far beyond its size) is drawn round, its corners left
// to what lies behind it.
TEST(BoxPaint, ADotIsRound) {
  app_test::qt_app();
  namespace views = nuvoplenk::views;
  views::Box dot(views::BoxStyle{views::color::ACCENT, {}, QMargins(), views::Radii::all(9999)});
  dot.resize(8, 8);
  const QColor marker(255, 0, 255);
  QImage image(dot.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(marker);
  dot.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixel(0, 0), marker.rgb());
  EXPECT_EQ(image.pixel(7, 7), marker.rgb());
  EXPECT_EQ(QColor(image.pixel(4, 4)), views::color::ACCENT);
}

}  // namespace
