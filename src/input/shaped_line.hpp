#pragma once
// One line of display text shaped by Qt's text layout, kept after a paint so
// that hit-testing and input-method rectangles reuse it instead of shaping
// again. Indexes are byte offsets into the UTF-8 display text.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>

class QPainter;

namespace nuvoplenk::input {

// A styled stretch of the display text (byte offsets).
struct TextRun {
  std::size_t start = 0;
  std::size_t end = 0;
  QColor color;
  bool underline = false;
};

class ShapedLine {
 public:
  ShapedLine(std::string text, const QFont& font, const std::vector<TextRun>& runs);
  ShapedLine(const ShapedLine&) = delete;
  ShapedLine& operator=(const ShapedLine&) = delete;

  std::string_view text() const { return text_; }
  float width() const;
  float ascent() const;
  float descent() const;

  // x of the first glyph whose index is at least `index`, else the width.
  float x_for_index(std::size_t index) const;
  // The character boundary closest to x (pointer hit-testing).
  std::size_t closest_index_for_x(float x) const;
  // The index of the last glyph at or before x; none at or beyond the width.
  std::optional<std::size_t> index_for_x(float x) const;

  // Draws the line with its box's top-left at `origin`, centred vertically
  // in `line_height`.
  void paint(QPainter& painter, QPointF origin, float line_height) const;

  // The runs as shaped (empty ones dropped), for inspection.
  const std::vector<TextRun>& runs() const { return runs_; }

 private:
  int utf16_index(std::size_t byte_index) const;
  std::size_t byte_index(int utf16_index) const;

  std::string text_;
  QString utf16_;
  std::vector<TextRun> runs_;
  std::unique_ptr<QTextLayout> layout_;
};

}  // namespace nuvoplenk::input
