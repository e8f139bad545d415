#pragma once
// A single-line editable text field: UTF-8 content edited by grapheme
// clusters, a selection with a movable end, input-method composition, a
// masked (password) mode and a dimmed placeholder.
//
// The widget is both the field's state and its view. Its text is stored as
// UTF-8 with byte offsets; input methods are answered in UTF-16 positions.
// Every state change that should be seen asks for a repaint and emits
// `changed()` once; the last paint leaves its shaped line and bounds behind
// for hit-testing. The widget carries the key context "TextInput" and
// listens for the thirteen editing actions (input/text_input_actions.hpp).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include "input/field_services.hpp"
#include "input/shaped_line.hpp"
#include "input/text_offsets.hpp"

class QMimeData;

namespace nuvoplenk::input {

// A rectangle in logical pixels, window coordinates.
struct Bounds {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// The selection in UTF-16 positions, with the side the cursor is on.
struct Utf16Selection {
  Utf16Range range;
  bool reversed = false;
  friend bool operator==(const Utf16Selection&, const Utf16Selection&) = default;
};

// A filled rectangle of one frame (local coordinates of the field).
struct Quad {
  QRectF rect;
  QColor color;
};

// What one paint draws: the shaped display line and exactly one of the
// cursor and the selection rectangle. A line wider than the field is
// scrolled: `scroll_x` of it lie left of the field's text area, and the
// rectangles already count that in.
struct TextInputFrame {
  std::shared_ptr<const ShapedLine> line;
  std::optional<Quad> cursor_quad;
  std::optional<Quad> selection_quad;
  float scroll_x = 0;
};

// Sizes and colours of the field.
namespace style {
inline constexpr int TEXT_SIZE = 15;
inline constexpr float LINE_HEIGHT = 22;
inline constexpr int BOX_HEIGHT = 40;
inline constexpr int PADDING_Y = 9;
inline constexpr int PADDING_X = 12;
inline constexpr int BORDER = 1;
inline constexpr float CORNER_RADIUS = 6;
inline constexpr float CURSOR_WIDTH = 2;
inline const QColor BORDER_COLOR{0xCB, 0xD7, 0xCC};
inline const QColor BACKGROUND{0xFF, 0xFF, 0xFF};
inline const QColor PLACEHOLDER = QColor::fromRgbF(0, 0, 0, 0.35f);
inline const QColor CURSOR{0x22, 0x63, 0x47};
inline const QColor SELECTION{0x33, 0x11, 0xFF, 0x30};
}  // namespace style

class TextInput : public QWidget {
  Q_OBJECT

 public:
  TextInput(std::string_view placeholder, bool masked, QWidget* parent = nullptr);
  ~TextInput() override;

  // --- state -------------------------------------------------------------
  const std::string& content() const { return *content_; }
  const std::string& placeholder() const { return *placeholder_; }
  ByteRange selection() const { return selection_; }
  bool reversed() const { return reversed_; }
  const std::optional<ByteRange>& marked() const { return marked_; }
  bool masked() const { return masked_; }
  bool dragging() const { return dragging_; }
  const std::shared_ptr<const ShapedLine>& cached_line() const { return cached_line_; }
  const std::optional<Bounds>& cached_bounds() const { return cached_bounds_; }
  // The horizontal scroll of the last paint (see TextInputFrame).
  float cached_scroll_x() const { return cached_scroll_x_; }
  // The end of the selection the cursor is on.
  std::size_t cursor_offset() const { return reversed_ ? selection_.start : selection_.end; }

  // Empties the field (placeholder, mask and focus stay). Asks for no
  // repaint: the caller re-renders.
  void clear();

  // Keyboard focus within the window.
  void focus();
  bool is_focused() const;

  // Where the alert sound and the character palette go; null restores the
  // system's. Not owned.
  void set_services(FieldServices* services);

  // --- actions -------------------------------------------------------------
  void backspace();
  void delete_();
  void left();
  void right();
  void select_left();
  void select_right();
  void select_all();
  void home();
  void end();
  void show_character_palette();
  void paste();
  void cut();
  void copy();

  // --- pointer selection (window coordinates) -------------------------------
  void pointer_down(QPointF window_point, bool shift);
  void pointer_move(QPointF window_point);
  void pointer_up();

  // --- offsets ---------------------------------------------------------------
  std::size_t next_grapheme_offset(std::size_t offset) const;
  std::size_t previous_grapheme_offset(std::size_t offset) const;
  std::size_t display_offset_for_content(std::size_t offset) const;
  std::size_t content_offset_for_display(std::size_t offset) const;
  std::size_t offset_for_point(QPointF window_point) const;
  std::size_t to_utf16_offset(std::size_t offset) const;
  ByteRange from_utf16_range(Utf16Range range) const;

  // The editing primitive: replaces `range`, else the composition, else the
  // selection, with `text`, leaving a bare cursor after it.
  void replace_range(std::optional<ByteRange> range, std::string_view text);

  // --- input method ------------------------------------------------------------
  Utf16Selection selected_range_utf16() const;
  std::optional<Utf16Range> marked_range_utf16() const;
  // The content (never the bullets) in `range`, clamped; `adjusted` gets the
  // range actually used.
  std::string text_in_range(Utf16Range range, Utf16Range* adjusted = nullptr) const;
  void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text);
  // Inserts a composition and marks it; `selected` is a position range within
  // `text`.
  void replace_and_mark_range(std::optional<Utf16Range> range, std::string_view text,
                              std::optional<Utf16Range> selected);
  void unmark();
  void insert_clipboard_item(const QMimeData* item);
  std::optional<Bounds> range_bounds(Utf16Range range, Bounds element) const;
  std::optional<std::size_t> index_at_point(QPointF window_point) const;

  // Qt's queries also come with an argument (a point for hit-testing, a
  // length for the text around the cursor).
  Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  // --- drawing -----------------------------------------------------------------
  // Builds the frame for an element at `bounds` (local coordinates),
  // scrolled from the last paint's position just as far as keeps the
  // cursor inside.
  TextInputFrame prepaint(const QRectF& bounds) const;
  // Where the text line sits inside the box (local coordinates).
  QRectF element_rect() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // One re-render request.
  void changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void notify();
  void collapse_to(std::size_t offset);
  void extend_to(std::size_t offset);
  void set_content(std::string text);
  void delete_towards(std::size_t target);
  QPointF to_window(QPointF local) const;
  QPointF from_window(QPointF window_point) const;
  QFont field_font() const;
  QColor text_color() const;
  void install_action_listeners();

  std::optional<ByteRange> marked_;
  std::shared_ptr<const std::string> content_;
  std::shared_ptr<const std::string> placeholder_;
  std::shared_ptr<const ShapedLine> cached_line_;
  ByteRange selection_;
  std::optional<Bounds> cached_bounds_;
  float cached_scroll_x_ = 0;
  // Element bounds of the last paint while focused: the input method's
  // idea of where the field is.
  std::optional<Bounds> ime_bounds_;
  bool masked_ = false;
  bool reversed_ = false;
  bool dragging_ = false;
  FieldServices* services_ = nullptr;
};

}  // namespace nuvoplenk::input
