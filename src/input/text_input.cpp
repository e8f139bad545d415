#include "input/text_input.hpp"

#include <algorithm>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "input/text_input_actions.hpp"

namespace nuvoplenk::input {
namespace {

std::string to_utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Key presses that carry text to insert: printable characters (and the
// invisible formatting ones such as ZWJ), but not control characters or
// chords with Ctrl, which belong to bindings. Ctrl+Alt is AltGr on Windows
// and does produce characters.
bool is_typed_text(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.isEmpty()) return false;
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  const bool chord = (mods & (Qt::ControlModifier | Qt::MetaModifier)) &&
                     !(mods & Qt::ControlModifier && mods & Qt::AltModifier);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.category() == QChar::Other_Format) continue;
    if (chord) return false;
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    }
    if (!c.isPrint() && c.category() != QChar::Other_PrivateUse) return false;
  }
  return true;
}

}  // namespace

TextInput::TextInput(std::string_view placeholder, bool masked, QWidget* parent)
    : QWidget(parent),
      content_(std::make_shared<const std::string>()),
      placeholder_(std::make_shared<const std::string>(placeholder)),
      masked_(masked) {
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::IBeamCursor);
  setAttribute(Qt::WA_InputMethodEnabled);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(style::BOX_HEIGHT);
  install_action_listeners();
}

TextInput::~TextInput() = default;

void TextInput::clear() {
  content_ = std::make_shared<const std::string>();
  selection_ = {};
  reversed_ = false;
  marked_.reset();
  cached_line_.reset();
  cached_bounds_.reset();
  cached_scroll_x_ = 0;
  dragging_ = false;
  // Not a re-render request of the field's state, but Qt repaints only what
  // is marked dirty, and an emptied password must not keep showing bullets.
  update();
}

void TextInput::focus() { setFocus(Qt::OtherFocusReason); }

// The window's focused element, whether or not the window is the active
// one: an inactive window still remembers which field the cursor is in.
bool TextInput::is_focused() const { return window()->focusWidget() == this; }

void TextInput::install_action_listeners() {
  using namespace ::text_input;
  ui::set_key_context(this, KEY_CONTEXT);
  ui::on_action<Backspace>(this, [this] { backspace(); });
  ui::on_action<Delete>(this, [this] { delete_(); });
  ui::on_action<Left>(this, [this] { left(); });
  ui::on_action<Right>(this, [this] { right(); });
  ui::on_action<SelectLeft>(this, [this] { select_left(); });
  ui::on_action<SelectRight>(this, [this] { select_right(); });
  ui::on_action<SelectAll>(this, [this] { select_all(); });
  ui::on_action<Home>(this, [this] { home(); });
  ui::on_action<End>(this, [this] { end(); });
  ui::on_action<ShowCharacterPalette>(this, [this] { show_character_palette(); });
  ui::on_action<Paste>(this, [this] { paste(); });
  ui::on_action<Cut>(this, [this] { cut(); });
  ui::on_action<Copy>(this, [this] { copy(); });
}

void TextInput::set_services(FieldServices* services) { services_ = services; }

void TextInput::notify() {
  update();
  emit changed();
}

// --- selection primitives ---------------------------------------------------

void TextInput::collapse_to(std::size_t offset) {
  selection_ = {offset, offset};
  notify();
}

void TextInput::extend_to(std::size_t offset) {
  if (reversed_) {
    selection_.start = offset;
  } else {
    selection_.end = offset;
  }
  if (selection_.end < selection_.start) {
    std::swap(selection_.start, selection_.end);
    reversed_ = !reversed_;
  }
  notify();
}

void TextInput::set_content(std::string text) {
  content_ = std::make_shared<const std::string>(std::move(text));
}

void TextInput::replace_range(std::optional<ByteRange> range, std::string_view text) {
  const ByteRange target = range ? *range : marked_ ? *marked_ : selection_;
  const std::string& old = *content_;
  std::string next;
  next.reserve(old.size() - (target.end - target.start) + text.size());
  next.append(old, 0, target.start).append(text).append(old, target.end);
  set_content(std::move(next));
  const std::size_t cursor = target.start + text.size();
  selection_ = {cursor, cursor};
  marked_.reset();
  notify();
}

// --- actions --------------------------------------------------------------------

void TextInput::left() {
  collapse_to(selection_.empty() ? previous_grapheme_offset(cursor_offset()) : selection_.start);
}

void TextInput::right() {
  collapse_to(selection_.empty() ? next_grapheme_offset(selection_.end) : selection_.end);
}

void TextInput::select_left() { extend_to(previous_grapheme_offset(cursor_offset())); }

void TextInput::select_right() { extend_to(next_grapheme_offset(cursor_offset())); }

void TextInput::home() { collapse_to(0); }

void TextInput::end() { collapse_to(content_->size()); }

void TextInput::select_all() {
  collapse_to(0);
  extend_to(content_->size());
}

void TextInput::delete_towards(std::size_t target) {
  if (selection_.empty()) {
    if (target == cursor_offset()) {
      (services_ ? *services_ : system_field_services()).play_alert_sound();
      return;
    }
    extend_to(target);
  }
  replace_range(std::nullopt, {});
}

void TextInput::backspace() {
  delete_towards(selection_.empty() ? previous_grapheme_offset(cursor_offset()) : 0);
}

void TextInput::delete_() {
  delete_towards(selection_.empty() ? next_grapheme_offset(cursor_offset()) : 0);
}

void TextInput::show_character_palette() {
  (services_ ? *services_ : system_field_services()).show_character_palette();
}

void TextInput::copy() {
  if (masked_ || selection_.empty()) return;
  const std::string_view selected =
      std::string_view(*content_).substr(selection_.start, selection_.end - selection_.start);
  QGuiApplication::clipboard()->setText(
      QString::fromUtf8(selected.data(), static_cast<qsizetype>(selected.size())));
}

void TextInput::cut() {
  if (masked_ || selection_.empty()) return;
  copy();
  replace_range(std::nullopt, {});
}

void TextInput::paste() {
  const QMimeData* item = QGuiApplication::clipboard()->mimeData();
  if (item == nullptr || !item->hasText()) return;
  replace_range(std::nullopt, line_feeds_to_spaces(to_utf8(item->text())));
}

void TextInput::insert_clipboard_item(const QMimeData* item) {
  if (item == nullptr || !item->hasText()) return;
  replace_range(std::nullopt, to_utf8(item->text()));
}

// --- offsets ---------------------------------------------------------------------

std::size_t TextInput::next_grapheme_offset(std::size_t offset) const {
  return input::next_grapheme_offset(*content_, offset);
}

std::size_t TextInput::previous_grapheme_offset(std::size_t offset) const {
  return input::previous_grapheme_offset(*content_, offset);
}

std::size_t TextInput::display_offset_for_content(std::size_t offset) const {
  return masked_ ? BULLET_BYTES * count_chars_before(*content_, offset) : offset;
}

std::size_t TextInput::content_offset_for_display(std::size_t offset) const {
  return masked_ ? offset_after_chars(*content_, offset / BULLET_BYTES) : offset;
}

std::size_t TextInput::to_utf16_offset(std::size_t offset) const {
  return utf16_offset(*content_, offset);
}

ByteRange TextInput::from_utf16_range(Utf16Range range) const {
  return {byte_offset_for_utf16(*content_, range.start),
          byte_offset_for_utf16(*content_, range.end)};
}

std::size_t TextInput::offset_for_point(QPointF window_point) const {
  if (content_->empty() || !cached_bounds_ || !cached_line_) return 0;
  const Bounds& b = *cached_bounds_;
  if (window_point.y() < b.y) return 0;
  if (window_point.y() > b.y + b.height) return content_->size();
  const std::size_t display = cached_line_->closest_index_for_x(
      static_cast<float>(window_point.x()) - b.x + cached_scroll_x_);
  // The line may predate the last edit; keep the offset on a character.
  return floor_char_boundary(*content_, content_offset_for_display(display));
}

// --- pointer ---------------------------------------------------------------------

void TextInput::pointer_down(QPointF window_point, bool shift) {
  dragging_ = true;
  const std::size_t offset = offset_for_point(window_point);
  // Both primitives notify; a press is one re-render.
  if (shift) {
    extend_to(offset);
  } else {
    collapse_to(offset);
  }
}

void TextInput::pointer_move(QPointF window_point) {
  if (dragging_) extend_to(offset_for_point(window_point));
}

void TextInput::pointer_up() { dragging_ = false; }

QPointF TextInput::to_window(QPointF local) const { return mapTo(window(), local); }

QPointF TextInput::from_window(QPointF window_point) const {
  return mapFrom(window(), window_point);
}

void TextInput::mousePressEvent(QMouseEvent* event) {
  // A press on the field gives it the keyboard, whatever the button.
  if (!is_focused()) setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pointer_down(to_window(event->position()), event->modifiers() & Qt::ShiftModifier);
  event->accept();
}

// While the left button is held Qt keeps delivering moves and the release
// here, also outside the field.
void TextInput::mouseMoveEvent(QMouseEvent* event) {
  pointer_move(to_window(event->position()));
  event->accept();
}

void TextInput::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  pointer_up();
  event->accept();
}

// Keys bound to actions never get here; what is left and carries text is
// typing, which takes the input method's road.
void TextInput::keyPressEvent(QKeyEvent* event) {
  if (!is_typed_text(*event)) return QWidget::keyPressEvent(event);
  replace_text_in_range(std::nullopt, to_utf8(event->text()));
  event->accept();
}

void TextInput::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void TextInput::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

}  // namespace nuvoplenk::input
