#include "views/kit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include "input/text_input.hpp"
#include "views/palette.hpp"

namespace nuvoplenk::views {
namespace {

QPainterPath rounded(const QRectF& r, Radii radii) {
  const qreal limit = std::min(r.width(), r.height()) / 2;
  auto clamp = [limit](qreal v) { return std::clamp<qreal>(v, 0, std::max<qreal>(limit, 0)); };
  const qreal tl = clamp(radii.top_left);
  const qreal tr = clamp(radii.top_right);
  const qreal br = clamp(radii.bottom_right);
  const qreal bl = clamp(radii.bottom_left);
  QPainterPath path;
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  if (tr > 0) path.arcTo(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr, 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  if (br > 0) path.arcTo(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  if (bl > 0) path.arcTo(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  if (tl > 0) path.arcTo(r.left(), r.top(), 2 * tl, 2 * tl, 180, -90);
  path.closeSubpath();
  return path;
}

// The radii of the area inside the border.
Radii inner_radii(Radii r, QMargins b) {
  auto in = [](qreal radius, int a, int c) { return std::max<qreal>(0, radius - std::max(a, c)); };
  return {in(r.top_left, b.left(), b.top()), in(r.top_right, b.right(), b.top()),
          in(r.bottom_right, b.right(), b.bottom()), in(r.bottom_left, b.left(), b.bottom())};
}

void set_pointing_cursor(QWidget* w, bool pointing) {
  if (pointing) {
    w->setCursor(Qt::PointingHandCursor);
  } else {
    w->unsetCursor();
  }
}

// Text wraps at word boundaries, and inside a word too long for the line.
QTextOption wrap_option() {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

}  // namespace

// ---- Box ---------------------------------------------------------------------

Box::Box(BoxStyle style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {}

void Box::set_box_style(const BoxStyle& style) {
  if (style == style_) return;
  style_ = style;
  update();
}

void Box::set_hover_background(std::optional<QColor> color) {
  if (color == hover_background_) return;
  hover_background_ = color;
  if (hovered_) update();
}

void Box::set_pointing(bool pointing) {
  if (pointing == pointing_) return;
  pointing_ = pointing;
  set_pointing_cursor(this, pointing);
}

void Box::set_opacity(qreal opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  if (opacity >= 1) {
    setGraphicsEffect(nullptr);  // deletes the effect
  } else {
    // The effect draws the box and its children into one layer first, so the
    // text is faded with its background, not over it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (effect == nullptr) {
      effect = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
  }
}

std::optional<QColor> Box::painted_background() const {
  if (hovered_ && hover_background_) return hover_background_;
  return style_.background;
}

void Box::paintEvent(QPaintEvent* event) {
  const std::optional<QColor> background = painted_background();
  const bool has_border = !style_.border.isNull();
  if (!background && !has_border) return;
  QPainter painter(this);
  // Most repaints are a small area well inside the box (the running timer
  // in the clock card, once a second). Away from the border and the
  // rounded corners the box is its background alone, and a plain fill
  // gives the same pixels as the antialiased paths below for far less.
  if (background) {
    const QRect inside = rect().marginsRemoved(style_.border);
    const Radii r = inner_radii(style_.radius, style_.border);
    const int top = static_cast<int>(std::ceil(std::max(r.top_left, r.top_right)));
    const int bottom = static_cast<int>(std::ceil(std::max(r.bottom_left, r.bottom_right)));
    const int left = static_cast<int>(std::ceil(std::max(r.top_left, r.bottom_left)));
    const int right = static_cast<int>(std::ceil(std::max(r.top_right, r.bottom_right)));
    const QRect dirty = event->rect();
    // A radius larger than the box (a dot's 9999) leaves no straight band;
    // QRect::contains would take the inverted band for a normalised one.
    const QRect between_rows = inside.adjusted(0, top, 0, -bottom);
    const QRect between_columns = inside.adjusted(left, 0, -right, 0);
    if ((between_rows.isValid() && between_rows.contains(dirty)) ||
        (between_columns.isValid() && between_columns.contains(dirty))) {
      painter.fillRect(dirty, *background);
      return;
    }
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF outer = rect();
  const QRectF inner = outer.marginsRemoved(style_.border.toMarginsF());
  const QPainterPath outer_path = rounded(outer, style_.radius);
  const QPainterPath inner_path = rounded(inner, inner_radii(style_.radius, style_.border));
  if (has_border) {
    painter.setBrush(style_.border_color);
    painter.drawPath(background ? outer_path : outer_path.subtracted(inner_path));
  }
  if (background) {
    painter.setBrush(*background);
    painter.drawPath(has_border ? inner_path : outer_path);
  }
}

void Box::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  if (hover_background_) update();
  QWidget::enterEvent(event);
}

void Box::leaveEvent(QEvent* event) {
  hovered_ = false;
  pressed_ = false;
  if (hover_background_) update();
  QWidget::leaveEvent(event);
}

void Box::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  event->accept();
}

// A click is a press and a release of the left button over the same box.
void Box::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) emit clicked();
}

// ---- Text --------------------------------------------------------------------

Text::Text(const QString& text, int pixel_size, int weight, QColor color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color) {
  setFont(ui_font(pixel_size, weight));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  natural_width_ = natural_width();
}

void Text::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  text_changed();
}

void Text::set_color(QColor color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void Text::set_weight(int weight) {
  if (font().weight() == weight) return;
  QFont f = font();
  f.setWeight(static_cast<QFont::Weight>(weight));
  setFont(f);  // changeEvent relayouts
}

void Text::set_clickable(bool on) {
  clickable_ = on;
  set_pointing_cursor(this, on);
}

// Only a change of the text's natural width can move anything around it; the
// running timer (equal-width digits) repaints its own rectangle and nothing
// else.
void Text::text_changed() {
  const qreal width = natural_width();
  if (width != natural_width_) {
    natural_width_ = width;
    updateGeometry();
  }
  update();
}

void Text::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    natural_width_ = natural_width();
    updateGeometry();
    update();
  }
  QWidget::changeEvent(event);
}

// Measured the way the text is painted: a laid-out line can be a little
// wider than the font metrics' advance, and a text that got that advance as
// its width would wrap.
qreal Text::natural_width() const {
  QTextLayout layout;
  lay_out(layout, std::numeric_limits<int>::max() / 4);
  return layout.lineCount() == 0 ? 0 : layout.lineAt(0).naturalTextWidth();
}

qreal Text::line_height() const { return QFontMetricsF(font()).height(); }

// Lays the text out in lines of `width`, one under the other; the height of
// all lines.
qreal Text::lay_out(QTextLayout& layout, qreal width) const {
  layout.setText(text_);
  layout.setFont(font());
  layout.setTextOption(wrap_option());
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return layout.lineCount() == 0 ? line_height() : y;
}

int Text::line_count() const {
  QTextLayout layout;
  lay_out(layout, width());
  return layout.lineCount();
}

int Text::heightForWidth(int width) const {
  if (width >= std::ceil(natural_width_)) return static_cast<int>(std::ceil(line_height()));
  QTextLayout layout;
  return static_cast<int>(std::ceil(lay_out(layout, width)));
}

QSize Text::sizeHint() const {
  return QSize(static_cast<int>(std::ceil(natural_width_)),
               static_cast<int>(std::ceil(line_height())));
}

// Narrower than its words if need be: a long word breaks rather than push the
// column wider than the window.
QSize Text::minimumSizeHint() const {
  const QFontMetricsF metrics(font());
  const int one = static_cast<int>(std::ceil(metrics.horizontalAdvance(QLatin1Char('M'))));
  return QSize(std::min(one, sizeHint().width()), static_cast<int>(std::ceil(line_height())));
}

void Text::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QColor color = hovered_ && hover_color_ ? *hover_color_ : color_;
  painter.setPen(color);
  QTextLayout layout;
  lay_out(layout, width());
  layout.draw(&painter, QPointF(0, 0));
  if (hovered_ && hover_underline_) {
    // A straight line one pixel thick in the text's colour, under each line.
    const QFontMetricsF metrics(font());
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      const qreal under = std::round(line.y() + line.ascent() + metrics.underlinePos());
      painter.fillRect(QRectF(line.x(), under, line.naturalTextWidth(), 1), color);
    }
  }
}

void Text::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  if (hover_underline_ || hover_color_) update();
  QWidget::enterEvent(event);
}

void Text::leaveEvent(QEvent* event) {
  hovered_ = false;
  pressed_ = false;
  if (hover_underline_ || hover_color_) update();
  QWidget::leaveEvent(event);
}

void Text::mousePressEvent(QMouseEvent* event) {
  if (!clickable_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  event->accept();
}

void Text::mouseReleaseEvent(QMouseEvent* event) {
  if (!clickable_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const bool click = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) emit clicked();
}

// ---- Button ------------------------------------------------------------------

Button::Button(const QString& id, const ButtonState& state, QWidget* parent)
    : Box(BoxStyle{std::nullopt, {}, QMargins(1, 1, 1, 1), Radii::all(7)}, parent),
      state_(state),
      label_(new Text(QString::fromStdString(state.label), ROOT_TEXT_SIZE, SEMIBOLD, color::SURFACE,
                      this)) {
  setObjectName(id);
  setFocusPolicy(Qt::NoFocus);
  QHBoxLayout* row = flex_row(this, 0, QMargins(16, 11, 16, 11));
  row->addWidget(label_, 0, Qt::AlignCenter);
  restyle();
}

void Button::apply(const ButtonState& state) {
  if (state == state_) return;
  const bool look_changed =
      state.secondary != state_.secondary || state.disabled != state_.disabled;
  state_ = state;
  label_->set_text(QString::fromStdString(state.label));
  if (look_changed) restyle();
}

void Button::restyle() {
  const bool secondary = state_.secondary;
  const QColor background = secondary ? color::SECONDARY_BACKGROUND : color::ACCENT;
  const QColor border = secondary ? color::SECONDARY_BORDER : color::ACCENT;
  set_box_style(BoxStyle{background, border, QMargins(1, 1, 1, 1), Radii::all(7)});
  label_->set_color(secondary ? color::SECONDARY_TEXT : color::SURFACE);
  const bool enabled = !state_.disabled;
  set_hover_background(
      enabled ? std::optional<QColor>(secondary ? color::SECONDARY_HOVER : color::ACCENT_HOVER)
              : std::nullopt);
  set_pointing(enabled);
  set_opacity(enabled ? 1.0 : 0.55);
}

// ---- layouts and small blocks ---------------------------------------------------

namespace {
QMargins padding_of(QWidget* owner, QMargins padding) {
  if (auto* box = qobject_cast<Box*>(owner)) return box->inside(padding);
  return padding;
}
}  // namespace

QVBoxLayout* flex_column(QWidget* owner, int gap, QMargins padding) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(padding_of(owner, padding));
  layout->setSpacing(gap);
  return layout;
}

QHBoxLayout* flex_row(QWidget* owner, int gap, QMargins padding) {
  auto* layout = new QHBoxLayout(owner);
  layout->setContentsMargins(padding_of(owner, padding));
  layout->setSpacing(gap);
  return layout;
}

Text* section_label(const QString& text, QWidget* parent) {
  return new Text(text, 10, SEMIBOLD, color::ACCENT, parent);
}

Text* link_button(const QString& id, const QString& label, int pixel_size, QWidget* parent) {
  auto* link = new Text(label, pixel_size, SEMIBOLD, color::ACCENT, parent);
  link->setObjectName(id);
  link->set_clickable(true);
  link->set_hover_underline(true);
  return link;
}

Box* card(int gap, QWidget* parent) {
  auto* box = new Box(BoxStyle{color::SURFACE, color::BORDER, QMargins(1, 1, 1, 1), Radii::all(12)},
                      parent);
  flex_column(box, gap, QMargins(24, 24, 24, 24));
  return box;
}

// ---- FormField -----------------------------------------------------------------

FormField::FormField(const QString& label, input::TextInput* input, QWidget* parent)
    : QWidget(parent), input_(input) {
  QVBoxLayout* column = flex_column(this, 6);
  column->addWidget(new Text(label, 13, SEMIBOLD, color::INK, this));
  column->addWidget(input_);
  // A widget that had no parent was hidden; as a child it shows with the
  // field.
  input_->show();
}

FormField::~FormField() { release(); }

void FormField::release() {
  if (input_ == nullptr) return;
  if (input_->parentWidget() != nullptr && isAncestorOf(input_)) input_->setParent(nullptr);
  input_ = nullptr;
}

// ---- ErrorBanner ---------------------------------------------------------------

ErrorBanner::ErrorBanner(QWidget* parent)
    : Box(BoxStyle{color::ERROR_BACKGROUND, color::ERROR_BORDER, QMargins(1, 1, 1, 1),
                   Radii::all(7)},
          parent),
      text_(new Text(QString(), 14, REGULAR, color::ERROR_TEXT, this)) {
  flex_column(this, 0, QMargins(14, 10, 14, 10))->addWidget(text_);
  hide();
}

void ErrorBanner::apply(const std::optional<std::string>& error) {
  if (error == shown_ && isHidden() == !error.has_value()) return;
  shown_ = error;
  if (error) text_->set_text(QString::fromStdString(*error));
  setVisible(error.has_value());
}

}  // namespace nuvoplenk::views
