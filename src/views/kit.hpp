#pragma once
// The building blocks of the main window: a painted box (background, border
// per edge, rounded corners, hover background, pointing hand, click, opacity
// of the whole box), a text that wraps, the two button variants, links, the
// section label, the form field, the card and the error banner.
//
// A block's element id becomes its objectName, so tests and the window find
// a control by the id it would have in the element tree ("sign-in", "clock").
// Disabled controls still report clicks: each handler checks its own
// preconditions, so a disabled look never has to agree with the state.
#include <optional>
#include <string>

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QTextLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace nuvoplenk::input {
class TextInput;
}

namespace nuvoplenk::views {

// Corner radii, clockwise from the top left. A radius larger than half the
// shorter side is taken as that half (so 9999 makes a circle of a square).
struct Radii {
  qreal top_left = 0;
  qreal top_right = 0;
  qreal bottom_right = 0;
  qreal bottom_left = 0;
  static Radii all(qreal r) { return {r, r, r, r}; }
  bool operator==(const Radii&) const = default;
};

struct BoxStyle {
  std::optional<QColor> background;
  QColor border_color;
  QMargins border;  // width of each edge; zero = no border there
  Radii radius;
  bool operator==(const BoxStyle&) const = default;
};

// A box that paints itself and holds children in a layout of the caller's.
class Box : public QWidget {
  Q_OBJECT

 public:
  explicit Box(BoxStyle style = {}, QWidget* parent = nullptr);

  const BoxStyle& box_style() const { return style_; }
  void set_box_style(const BoxStyle& style);
  // The background while the pointer is over the box; none: no hover style.
  void set_hover_background(std::optional<QColor> color);
  // The pointing hand over the box, else the default cursor.
  void set_pointing(bool pointing);
  bool pointing() const { return pointing_; }
  // The box with all its children at this opacity (1: opaque).
  void set_opacity(qreal opacity);
  qreal opacity() const { return opacity_; }

  // The background painted now, with the hover style applied.
  std::optional<QColor> painted_background() const;
  // Layout margins for a padding inside the border.
  QMargins inside(QMargins padding) const { return padding + style_.border; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  BoxStyle style_;
  std::optional<QColor> hover_background_;
  qreal opacity_ = 1;
  bool hovered_ = false;
  bool pressed_ = false;
  bool pointing_ = false;
};

// A text in the window's family that wraps at word boundaries, and inside a
// word when a word alone is wider than the line. Always plain text: what the
// service sends (error messages, names) is never read as markup.
class Text : public QWidget {
  Q_OBJECT

 public:
  Text(const QString& text, int pixel_size, int weight, QColor color, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void set_text(const QString& text);
  QColor color() const { return color_; }
  void set_color(QColor color);
  void set_weight(int weight);
  // Hover effects of links and the sign-out control.
  void set_hover_underline(bool on) { hover_underline_ = on; }
  void set_hover_color(std::optional<QColor> color) { hover_color_ = color; }
  // The pointing hand and clicked(); otherwise clicks go to the parent.
  void set_clickable(bool on);
  bool hovered() const { return hovered_; }
  // Lines at the present width.
  int line_count() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  qreal natural_width() const;
  qreal line_height() const;
  qreal lay_out(QTextLayout& layout, qreal width) const;
  void text_changed();

  QString text_;
  QColor color_;
  std::optional<QColor> hover_color_;
  qreal natural_width_ = 0;
  bool hover_underline_ = false;
  bool clickable_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
};

// What a button shows.
struct ButtonState {
  std::string label;
  bool secondary = false;
  bool disabled = false;
  bool operator==(const ButtonState&) const = default;
};

// The kit's button: primary (accent) or secondary (the soft red), hover
// background and pointing hand while enabled, the whole button at 0.55
// opacity while disabled.
class Button : public Box {
  Q_OBJECT

 public:
  Button(const QString& id, const ButtonState& state, QWidget* parent = nullptr);

  void apply(const ButtonState& state);
  const ButtonState& state() const { return state_; }
  Text* label() const { return label_; }

 private:
  void restyle();

  ButtonState state_;
  Text* label_;
};

// Layouts with the kit's vocabulary: flex column / flex row, gap and padding
// (the padding lies inside a Box's border).
QVBoxLayout* flex_column(QWidget* owner, int gap, QMargins padding = {});
QHBoxLayout* flex_row(QWidget* owner, int gap, QMargins padding = {});

// Text size 10, weight 600, accent; the caller's text as it is.
Text* section_label(const QString& text, QWidget* parent = nullptr);

// Weight 600, accent, pointing hand, a straight 1-pixel underline under the
// pointer; the size comes from the caller.
Text* link_button(const QString& id, const QString& label, int pixel_size,
                  QWidget* parent = nullptr);

// Padding 24, radius 12, surface background, 1-pixel border; a flex column
// with the given gap.
Box* card(int gap, QWidget* parent = nullptr);

// A label (13, weight 600) over a text input that the field borrows: the
// input is embedded as a child and handed back (parent cleared) on release()
// or when the field is destroyed, so the field never destroys it.
class FormField : public QWidget {
  Q_OBJECT

 public:
  FormField(const QString& label, input::TextInput* input, QWidget* parent = nullptr);
  ~FormField() override;
  void release();

 private:
  input::TextInput* input_;
};

// The error banner: hidden while there is no error; a box holding the text
// otherwise (also an empty one).
class ErrorBanner : public Box {
  Q_OBJECT

 public:
  explicit ErrorBanner(QWidget* parent = nullptr);
  void apply(const std::optional<std::string>& error);
  Text* text() const { return text_; }

 private:
  std::optional<std::string> shown_;
  Text* text_;
};

}  // namespace nuvoplenk::views
