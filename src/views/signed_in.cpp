// The signed-in screens: the first-company card, and the clock screen with
// the idle prompt, the clock card, the activity notice and the company list.
#include "views/signed_in.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/tracker_app.hpp"
#include "views/palette.hpp"

namespace nuvoplenk::views {
namespace {

// Reads the string's bytes as UTF-8, so accented company names come through intact.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The radius of 9999 is cut to half the side, 4 of 8 pixels, which makes the square a circle.
// Without a colour the dot paints nothing but still takes its 8 pixels in a layout, unlike a
// hidden one.
Box* dot(QWidget* parent, std::optional<QColor> color) {
  auto* box = new Box(BoxStyle{color, {}, {}, Radii::all(9999)}, parent);
  box->setFixedSize(8, 8);
  return box;
}

}  // namespace

// ---- first company -------------------------------------------------------------

FirstCompanyView::FirstCompanyView(QWidget* parent)
    : QWidget(parent),
      banner_(new ErrorBanner(this)),
      loading_(new Text(QStringLiteral("Loading your companies…"), ROOT_TEXT_SIZE, REGULAR,
                        color::MUTED, this)),
      card_(card(12, this)) {
  QVBoxLayout* column = flex_column(this, 16);
  // A hidden widget takes neither height nor gap in a Qt box layout, so the column closes up
  // around whichever of these is not shown.
  column->addWidget(banner_);
  column->addWidget(loading_);
  column->addWidget(card_);

  // card() has already given the card its column layout; adding to that one keeps its padding and
  // gap of 12.
  QLayout* inside = card_->layout();
  inside->addWidget(section_label(QStringLiteral("GET STARTED"), card_));
  inside->addWidget(
      new Text(QStringLiteral("Your first company"), 20, SEMIBOLD, color::INK, card_));
  inside->addWidget(new Text(
      QStringLiteral(
          "Create a company or follow an invitation link on the web. It will appear here."),
      ROOT_TEXT_SIZE, REGULAR, color::MUTED, card_));
  auto* open_web = new Button(QStringLiteral("open-web"),
                              ButtonState{"Open NuvoPlenk on the web", false, false}, card_);
  connect(open_web, &Button::clicked, this, [] { app::open_web_app(); });
  inside->addWidget(open_web);
  // Matches the state apply() gives for loading == false: card shown, loading text hidden.
  loading_->hide();
}

// The loading text and the card exclude each other, while the error banner can stand above either.
// Nothing is compared first, since setting the same visibility again changes nothing.
void FirstCompanyView::apply(const FirstCompanyScreen& screen) {
  banner_->apply(screen.error);
  loading_->setVisible(screen.loading);
  card_->setVisible(!screen.loading);
}

// ---- clock card ------------------------------------------------------------------

// Two boxes: the outer one's background shows as the stripe on the left
// edge, the inner one is the card (no left border, square left corners).
ClockCard::ClockCard(app::TrackerApp& app, QWidget* parent)
    : Box(BoxStyle{color::BORDER, {}, {}, Radii::all(12)}, parent) {
  setObjectName(QStringLiteral("clock-card"));
  // The left padding of 4 is the stripe's width: the inner box covers the rest of the outer one.
  // Its right corners, rounded at 11 against the outer 12, reach slightly further out, so the
  // stripe's colour does not show there.
  QHBoxLayout* outer = flex_row(this, 0, QMargins(4, 0, 0, 0));
  auto* inner = new Box(
      BoxStyle{color::SURFACE, color::BORDER, QMargins(0, 1, 1, 1), Radii{0, 11, 11, 0}}, this);
  inner->setObjectName(QStringLiteral("clock-card-inner"));
  outer->addWidget(inner, 1);
  QVBoxLayout* column = flex_column(inner, 6, QMargins(24, 24, 24, 24));

  auto* status = new QWidget(inner);
  QHBoxLayout* status_row = flex_row(status, 8);
  dot_ = dot(status, color::ACCENT);
  status_ = section_label(QStringLiteral("READY WHEN YOU ARE"), status);
  status_row->addWidget(dot_, 0, Qt::AlignVCenter);
  status_row->addWidget(status_, 0, Qt::AlignVCenter);
  status_row->addStretch(1);
  // While hidden the dot gives up its place in the row, so the status text starts at the left edge
  // and moves right when the dot appears.
  dot_->hide();
  column->addWidget(status);

  // IBM Plex Sans draws its default figures at one width, so the timer does
  // not wobble as the seconds change (the tests check the built-in fonts).
  timer_ = new Text(QStringLiteral("00:00:00"), 44, REGULAR, color::MUTED, inner);
  timer_->setObjectName(QStringLiteral("timer"));
  column->addWidget(timer_);
  company_ = new Text(QString(), 17, SEMIBOLD, color::INK, inner);
  column->addWidget(company_);

  auto* today = new QWidget(inner);
  QHBoxLayout* today_row = flex_row(today, 6);
  today_row->addWidget(new Text(QStringLiteral("Today"), 13, REGULAR, color::MUTED, today));
  today_ = new Text(QString(), 13, SEMIBOLD, color::INK, today);
  breaks_ = new Text(QString(), 13, REGULAR, color::MUTED, today);
  today_row->addWidget(today_);
  today_row->addWidget(breaks_);
  today_row->addStretch(1);
  breaks_->hide();
  column->addWidget(today);

  // The extra box exists for its top padding: 10 on top of the column's gap of 6 puts the button
  // 16 pixels below the line above.
  auto* button_box = new QWidget(inner);
  clock_ = new Button(QStringLiteral("clock"), ButtonState{"Clock in", false, false}, button_box);
  flex_column(button_box, 0, QMargins(0, 10, 0, 0))->addWidget(clock_);
  column->addWidget(button_box);
  connect(clock_, &Button::clicked, this, [&app] { app.on_clock_click(); });
}

// Touches just the parts that differ from shown_. When the timer goes from 00:00:07 to 00:00:08
// and nothing else changes, the stripe, status and other texts are left alone. On the first call
// shown_ is empty, so "first" must be tested before each dereference; it also forces every part to
// be set once.
void ClockCard::apply(const ClockCardView& view) {
  if (shown_ && *shown_ == view) return;
  const bool first = !shown_;
  if (first || shown_->clocked_in != view.clocked_in) {
    // The whole style is replaced, so the radius has to be given again along with the stripe's
    // colour.
    set_box_style(
        BoxStyle{view.clocked_in ? color::ACCENT : color::BORDER, {}, {}, Radii::all(12)});
    dot_->setVisible(view.clocked_in);
    status_->set_text(view.clocked_in ? QStringLiteral("ON THE CLOCK")
                                      : QStringLiteral("READY WHEN YOU ARE"));
    timer_->set_color(view.clocked_in ? color::INK : color::MUTED);
  }
  if (first || shown_->timer != view.timer) timer_->set_text(q(view.timer));
  if (first || shown_->company != view.company) company_->set_text(q(view.company));
  if (first || shown_->today != view.today) today_->set_text(q(view.today));
  if (first || shown_->breaks != view.breaks) {
    // When the breaks go away the label keeps its old text but is hidden. Their return counts as a
    // difference, so the text is renewed before the label shows again.
    if (view.breaks) breaks_->set_text(q(*view.breaks));
    breaks_->setVisible(view.breaks.has_value());
  }
  clock_->apply(view.clock);
  // Stored last, because the comparisons above need the previous view.
  shown_ = view;
}

// ---- company rows ------------------------------------------------------------------

CompanyRow::CompanyRow(app::TrackerApp& app, QWidget* parent)
    : Box(BoxStyle{}, parent),
      dot_(dot(this, std::nullopt)),
      name_(new Text(QString(), ROOT_TEXT_SIZE, REGULAR, color::INK, this)),
      role_(new Text(QString(), 12, REGULAR, color::MUTED, this)) {
  // Dot and name share a box that takes the spare width, which pushes the role to the right edge
  // at its own width.
  auto* left = new QWidget(this);
  QHBoxLayout* left_row = flex_row(left, 10);
  dot_->setParent(left);
  left_row->addWidget(dot_, 0, Qt::AlignVCenter);
  name_->setParent(left);
  left_row->addWidget(name_, 1, Qt::AlignVCenter);
  QHBoxLayout* row = flex_row(this, 0);
  row->addWidget(left, 1, Qt::AlignVCenter);
  row->addWidget(role_, 0, Qt::AlignVCenter);
  // Every row passes its clicks on; select_company refuses them while
  // clocked in or busy.
  connect(this, &Box::clicked, this, [this, &app] {
    // A copy, because apply() overwrites row_ and the row can be deleted when the list shrinks; a
    // reference into it would not survive a render during the call. Reading row_ at click time
    // also gives the right company after the row has been reused for another.
    const std::string id = row_.id;
    app.select_company(id);
  });
}

// Position and count matter as well as content: when a list of two grows to three, row 1 is no
// longer last and must lose its rounded bottom corners though its own data is unchanged.
void CompanyRow::apply(const CompanyRowView& row, int index, int count) {
  if (row == row_ && index == index_ && count == count_) return;
  if (index != index_ || count != count_) {
    setObjectName(QStringLiteral("company-%1").arg(index));
    // The rows fill the list inside its border; the outer corners follow the
    // list's rounding, as if clipped to it.
    const qreal r = 9;
    // A lone row (index 0, count 1) is both first and last and gets all four corners. The radius
    // of 9 is the list's 10 less its 1-pixel border.
    const bool first = index == 0;
    const bool last = index == count - 1;
    BoxStyle style = box_style();
    // The top edge is the divider between rows; the first row has none, as the list's own border
    // is already there.
    style.border = QMargins(0, first ? 0 : 1, 0, 0);
    style.border_color = color::BORDER;
    style.radius = Radii{first ? r : 0, first ? r : 0, last ? r : 0, last ? r : 0};
    set_box_style(style);
    // Must follow set_box_style, since inside() adds the border now in force: the top margin is 11
    // for the first row and 11 + 1 = 12 for the others.
    layout()->setContentsMargins(inside(QMargins(14, 11, 14, 11)));
    index_ = index;
    count_ = count;
  }
  // Starts from the current style so that the border and corners survive when the position block
  // was skipped; the background alone changes here.
  BoxStyle style = box_style();
  style.background = row.selected ? std::optional<QColor>(color::TINT) : std::nullopt;
  set_box_style(style);
  set_hover_background(row.selectable ? std::optional<QColor>(color::ROW_HOVER) : std::nullopt);
  set_pointing(row.selectable);
  set_opacity(row.dimmed ? 0.5 : 1.0);
  // An unselected row's dot loses its colour but is not hidden, so names stay aligned whichever
  // row is selected.
  dot_->set_box_style(BoxStyle{row.selected ? std::optional<QColor>(color::ACCENT) : std::nullopt,
                               {},
                               {},
                               Radii::all(9999)});
  name_->set_text(q(row.name));
  name_->set_weight(row.selected ? SEMIBOLD : REGULAR);
  role_->set_text(q(row.role));
  // Serves both the comparison at the top of the next call and the click handler, which takes the
  // id from here.
  row_ = row;
}

// ---- clock screen ------------------------------------------------------------------

ClockScreenView::ClockScreenView(app::TrackerApp& app, QWidget* parent)
    : QWidget(parent),
      app_(app),
      banner_(new ErrorBanner(this)),
      idle_card_(card(12, this)),
      clock_(new ClockCard(app, this)),
      notice_(new Box(BoxStyle{color::TINT, {}, {}, Radii::all(7)}, this)),
      company_header_(new QWidget(this)),
      company_list_(new Box(
          BoxStyle{color::SURFACE, color::BORDER, QMargins(1, 1, 1, 1), Radii::all(10)}, this)) {
  QVBoxLayout* column = flex_column(this, 16);
  column->addWidget(banner_);

  idle_card_->setObjectName(QStringLiteral("idle-prompt"));
  QLayout* idle = idle_card_->layout();
  idle->addWidget(section_label(QStringLiteral("WERE YOU AWAY?"), idle_card_));
  idle_text_ = new Text(QString(), ROOT_TEXT_SIZE, REGULAR, color::INK, idle_card_);
  idle->addWidget(idle_text_);
  auto* buttons = new QWidget(idle_card_);
  QHBoxLayout* button_row = flex_row(buttons, 10);
  keep_ = new Button(QStringLiteral("idle-keep"), ButtonState{"Keep it", false, false}, buttons);
  remove_ =
      new Button(QStringLiteral("idle-remove"), ButtonState{"Remove it", true, false}, buttons);
  button_row->addWidget(keep_, 1);
  button_row->addWidget(remove_, 1);
  idle->addWidget(buttons);
  // The handlers hold app by reference, so the TrackerApp must outlive this view.
  connect(keep_, &Button::clicked, this, [&app] { app.keep_idle_period(); });
  connect(remove_, &Button::clicked, this, [&app] { app.remove_idle_period(); });
  column->addWidget(idle_card_);
  idle_card_->hide();

  column->addWidget(clock_);

  notice_->setObjectName(QStringLiteral("activity-notice"));
  notice_text_ = new Text(QString(), 13, REGULAR, color::MUTED, notice_);
  flex_column(notice_, 0, QMargins(14, 10, 14, 10))->addWidget(notice_text_);
  column->addWidget(notice_);
  notice_->hide();

  QHBoxLayout* header_row = flex_row(company_header_, 0);
  header_row->addWidget(section_label(QStringLiteral("COMPANY"), company_header_), 0, Qt::AlignTop);
  header_row->addStretch(1);
  switch_hint_ =
      new Text(QStringLiteral("Clock out to switch"), 12, REGULAR, color::MUTED, company_header_);
  header_row->addWidget(switch_hint_, 0, Qt::AlignTop);
  column->addWidget(company_header_);
  // The header and list must start hidden here: apply_companies returns early when there was no
  // list before and there is none now, and would not hide them.
  company_header_->hide();

  company_list_->setObjectName(QStringLiteral("company-list"));
  // The column starts empty; apply_companies fetches it through layout() to append rows.
  flex_column(company_list_, 0);
  column->addWidget(company_list_);
  company_list_->hide();
}

void ClockScreenView::apply(const ClockScreen& screen) {
  banner_->apply(screen.error);
  // Without a prompt the card is hidden and its text and buttons keep their last values; they are
  // refreshed before it is shown again.
  if (screen.idle_prompt) {
    idle_text_->set_text(q(screen.idle_prompt->text));
    // Button::apply takes a complete state, so label and variant are repeated although just the
    // disabled flag varies.
    keep_->apply(ButtonState{"Keep it", false, screen.idle_prompt->disabled});
    remove_->apply(ButtonState{"Remove it", true, screen.idle_prompt->disabled});
  }
  idle_card_->setVisible(screen.idle_prompt.has_value());
  clock_->apply(screen.clock);
  if (screen.activity_notice) notice_text_->set_text(q(*screen.activity_notice));
  notice_->setVisible(screen.activity_notice.has_value());
  apply_companies(screen.companies);
}

// No list and an empty list differ: the first hides header and list, the second shows them with no
// rows.
void ClockScreenView::apply_companies(const std::optional<CompanyListView>& list) {
  if (list == companies_shown_) return;
  companies_shown_ = list;
  company_header_->setVisible(list.has_value());
  company_list_->setVisible(list.has_value());
  // The existing rows are kept while hidden and reused when a list comes back.
  if (!list) return;
  switch_hint_->setVisible(list->switch_hint);
  const int count = static_cast<int>(list->rows.size());
  // Rows are matched by position, not by company. Going from 3 to 5 adds two at the end, going
  // from 5 to 2 deletes the last three, and the rest are refilled below.
  while (static_cast<int>(rows_.size()) < count) {
    auto* row = new CompanyRow(app_, company_list_);
    company_list_->layout()->addWidget(row);
    rows_.push_back(row);
  }
  while (static_cast<int>(rows_.size()) > count) {
    // Deleting the widget also takes it out of its parent and layout; the pointer left in rows_
    // dangles until pop_back removes it.
    delete rows_.back();
    rows_.pop_back();
  }
  // Each row gets the new count, so one that stopped or started being last redraws its corners; a
  // row with nothing changed returns at once.
  for (int i = 0; i < count; ++i) rows_[i]->apply(list->rows[i], i, count);
}

}  // namespace nuvoplenk::views
