#include "input/shaped_line.hpp"

#include <algorithm>

#include <QPainter>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>

#include "input/text_offsets.hpp"

namespace nuvoplenk::input {

namespace {

// The text as Qt lays it out. A U+2028 LINE SEPARATOR would end the line
// there, leaving what follows undrawn and out of the pointer's reach; it is
// laid out as a space instead (as QLineEdit does), one UTF-16 unit for one,
// so every offset still maps the same way.
QString laid_out(QString text) {
  text.replace(QChar::LineSeparator, QLatin1Char(' '));
  return text;
}

}  // namespace

ShapedLine::ShapedLine(std::string text, const QFont& font, const std::vector<TextRun>& runs)
    : text_(std::move(text)),
      utf16_(QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size()))),
      layout_(std::make_unique<QTextLayout>(laid_out(utf16_), font)) {
  QList<QTextLayout::FormatRange> formats;
  for (const TextRun& run : runs) {
    if (run.start >= run.end) continue;
    runs_.push_back(run);
    QTextLayout::FormatRange range;
    range.start = utf16_index(run.start);
    range.length = utf16_index(run.end) - range.start;
    range.format.setForeground(run.color);
    if (run.underline) {
      range.format.setFontUnderline(true);
      range.format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
      range.format.setUnderlineColor(run.color);
    }
    formats.push_back(range);
  }
  layout_->setFormats(formats);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout_->setTextOption(option);
  layout_->setCacheEnabled(true);
  layout_->beginLayout();
  QTextLine line = layout_->createLine();
  if (line.isValid()) line.setPosition(QPointF(0, 0));
  layout_->endLayout();
}

int ShapedLine::utf16_index(std::size_t byte_index) const {
  return static_cast<int>(utf16_offset(text_, byte_index));
}

std::size_t ShapedLine::byte_index(int utf16_index) const {
  return byte_offset_for_utf16(text_, static_cast<std::size_t>(std::max(utf16_index, 0)));
}

float ShapedLine::width() const {
  const QTextLine line = layout_->lineAt(0);
  return line.isValid() ? static_cast<float>(line.naturalTextWidth()) : 0.0f;
}

float ShapedLine::ascent() const {
  const QTextLine line = layout_->lineAt(0);
  return line.isValid() ? static_cast<float>(line.ascent()) : 0.0f;
}

float ShapedLine::descent() const {
  const QTextLine line = layout_->lineAt(0);
  return line.isValid() ? static_cast<float>(line.descent()) : 0.0f;
}

float ShapedLine::x_for_index(std::size_t index) const {
  const QTextLine line = layout_->lineAt(0);
  if (!line.isValid() || index >= text_.size()) return width();
  return static_cast<float>(line.cursorToX(utf16_index(index)));
}

std::size_t ShapedLine::closest_index_for_x(float x) const {
  const QTextLine line = layout_->lineAt(0);
  if (!line.isValid()) return 0;
  return byte_index(line.xToCursor(x, QTextLine::CursorBetweenCharacters));
}

std::optional<std::size_t> ShapedLine::index_for_x(float x) const {
  const QTextLine line = layout_->lineAt(0);
  if (!line.isValid() || x >= width()) return std::nullopt;
  if (x < 0) return 0;
  return byte_index(line.xToCursor(x, QTextLine::CursorOnCharacter));
}

void ShapedLine::paint(QPainter& painter, QPointF origin, float line_height) const {
  const float padding_top = (line_height - ascent() - descent()) / 2.0f;
  layout_->draw(&painter, QPointF(origin.x(), origin.y() + padding_top));
}

}  // namespace nuvoplenk::input
