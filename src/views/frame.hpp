#pragma once
// The frame every screen shares: the header and the body's centred column.
#include <optional>
#include <string>
#include <vector>

#include <QLayout>
#include <QWidget>

#include "views/kit.hpp"
#include "views/view_state.hpp"

namespace nuvoplenk::app {
class TrackerApp;
}

namespace nuvoplenk::views {

// Lays out its one child at most `max_width` wide, centred, at the height the
// child needs for that width (the body's centred column).
class CenteredColumnLayout : public QLayout {
 public:
  CenteredColumnLayout(QWidget* parent, int max_width);
  ~CenteredColumnLayout() override;

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return item_ ? 1 : 0; }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

 private:
  QLayoutItem* item_ = nullptr;
  int max_width_;
};

// The header: the wordmark, and the user's name with "Sign out" while signed
// in.
class Header : public Box {
  Q_OBJECT

 public:
  Header(app::TrackerApp& app, QWidget* parent = nullptr);
  void apply(const std::optional<std::string>& user_name);

 private:
  std::optional<std::string> shown_;
  QWidget* user_block_;
  Text* user_text_;
};

}  // namespace nuvoplenk::views
