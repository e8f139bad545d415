// The frame every screen shares: the header and the body's centred column.
#include "views/frame.hpp"

#include <algorithm>

#include <QHBoxLayout>

#include "app/tracker_app.hpp"
#include "views/palette.hpp"

namespace nuvoplenk::views {

// ---- CenteredColumnLayout ----------------------------------------------------

CenteredColumnLayout::CenteredColumnLayout(QWidget* parent, int max_width)
    : QLayout(parent), max_width_(max_width) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns the item it holds; deleting null here is harmless when none was added or
// takeAt() gave it away.
CenteredColumnLayout::~CenteredColumnLayout() { delete item_; }

// Takes ownership of `item`. There is a single slot, so a second add deletes the item before it
// instead of queueing behind it.
void CenteredColumnLayout::addItem(QLayoutItem* item) {
  delete item_;
  item_ = item;
}

QLayoutItem* CenteredColumnLayout::itemAt(int index) const { return index == 0 ? item_ : nullptr; }

// Hands ownership to the caller; the slot is emptied so that the destructor doesn't delete the
// item as well.
QLayoutItem* CenteredColumnLayout::takeAt(int index) {
  if (index != 0 || item_ == nullptr) return nullptr;
  QLayoutItem* item = item_;
  item_ = nullptr;
  return item;
}

QSize CenteredColumnLayout::sizeHint() const {
  if (item_ == nullptr) return {};
  QSize size = item_->sizeHint();
  size.setWidth(std::min(size.width(), max_width_));
  return size;
}

QSize CenteredColumnLayout::minimumSize() const {
  if (item_ == nullptr) return {};
  QSize size = item_->minimumSize();
  size.setWidth(std::min(size.width(), max_width_));
  return size;
}

bool CenteredColumnLayout::hasHeightForWidth() const {
  return item_ != nullptr && item_->hasHeightForWidth();
}

// Caps the width just as setGeometry() does, so the height reported is the one the child gets:
// offered 1000 with a maximum of 600, the child is asked about 600.
int CenteredColumnLayout::heightForWidth(int width) const {
  return item_ == nullptr ? 0 : item_->heightForWidth(std::min(width, max_width_));
}

void CenteredColumnLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  if (item_ == nullptr) return;
  const int width = std::min(rect.width(), max_width_);
  const int height =
      item_->hasHeightForWidth() ? item_->heightForWidth(width) : item_->sizeHint().height();
  // Half the spare width goes on the left: a 1000 wide rect and a 600 wide child give an offset of
  // 200. The child keeps its own height at the top, whatever height `rect` has; a negative height
  // becomes 0.
  item_->setGeometry(
      QRect(rect.x() + (rect.width() - width) / 2, rect.y(), width, std::max(height, 0)));
}

// ---- Header --------------------------------------------------------------------

Header::Header(app::TrackerApp& app, QWidget* parent)
    : Box(BoxStyle{color::SURFACE, color::BORDER, QMargins(0, 0, 0, 1), Radii{}}, parent),
      user_block_(new QWidget(this)),
      user_text_(new Text(QString(), 13, REGULAR, color::MUTED, user_block_)) {
  setFixedHeight(56);
  QHBoxLayout* row = flex_row(this, 0, QMargins(20, 0, 20, 0));

  auto* wordmark = new QWidget(this);
  QHBoxLayout* mark = flex_row(wordmark, 0);
  mark->addWidget(new Text(QStringLiteral("Nuvo"), 21, REGULAR, color::ACCENT, wordmark));
  mark->addWidget(new Text(QStringLiteral("Plenk"), 21, SEMIBOLD, color::INK, wordmark));
  row->addWidget(wordmark, 0, Qt::AlignVCenter);
  row->addStretch(1);

  QHBoxLayout* user = flex_row(user_block_, 14);
  user->addWidget(user_text_, 0, Qt::AlignVCenter);
  auto* sign_out = new Text(QStringLiteral("Sign out"), 13, SEMIBOLD, color::INK, user_block_);
  sign_out->setObjectName(QStringLiteral("sign-out"));
  sign_out->set_clickable(true);
  sign_out->set_hover_color(color::ACCENT);
  // `app` is captured by reference and must outlive the header; with `this` as context the
  // connection ends with the header.
  connect(sign_out, &Text::clicked, this, [&app] { app.sign_out(); });
  user->addWidget(sign_out, 0, Qt::AlignVCenter);
  row->addWidget(user_block_, 0, Qt::AlignVCenter);
  user_block_->hide();
}

void Header::apply(const std::optional<std::string>& user_name) {
  // isHidden() reads the block's own flag, whereas isVisible() would also be false while a parent
  // is not yet shown.
  if (user_name == shown_ && user_block_->isHidden() == !user_name.has_value()) return;
  shown_ = user_name;
  if (user_name) user_text_->set_text(QString::fromStdString(*user_name));
  user_block_->setVisible(user_name.has_value());
}

}  // namespace nuvoplenk::views
