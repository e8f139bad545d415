#pragma once
// The signed-in screens. Each applies its part of a ViewState and changes
// only what differs, so the once-a-second render while clocked in repaints
// little more than the timer.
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

class FirstCompanyView : public QWidget {
  Q_OBJECT

 public:
  explicit FirstCompanyView(QWidget* parent = nullptr);
  void apply(const FirstCompanyScreen& screen);

 private:
  ErrorBanner* banner_;
  Text* loading_;
  Box* card_;
};

// The clock card: the stripe, the status row, the timer, the company, today's
// totals and the clock button.
class ClockCard : public Box {
  Q_OBJECT

 public:
  ClockCard(app::TrackerApp& app, QWidget* parent = nullptr);
  void apply(const ClockCardView& view);

 private:
  std::optional<ClockCardView> shown_;
  Box* dot_;
  Text* status_;
  Text* timer_;
  Text* company_;
  Text* today_;
  Text* breaks_;
  Button* clock_;
};

// One row of the company list.
class CompanyRow : public Box {
  Q_OBJECT

 public:
  CompanyRow(app::TrackerApp& app, QWidget* parent = nullptr);
  void apply(const CompanyRowView& row, int index, int count);
  const CompanyRowView& row() const { return row_; }

 private:
  CompanyRowView row_;
  int index_ = -1;
  int count_ = -1;
  Box* dot_;
  Text* name_;
  Text* role_;
};

class ClockScreenView : public QWidget {
  Q_OBJECT

 public:
  ClockScreenView(app::TrackerApp& app, QWidget* parent = nullptr);
  void apply(const ClockScreen& screen);

 private:
  void apply_companies(const std::optional<CompanyListView>& list);

  app::TrackerApp& app_;
  ErrorBanner* banner_;
  Box* idle_card_;
  Text* idle_text_;
  Button* keep_;
  Button* remove_;
  ClockCard* clock_;
  Box* notice_;
  Text* notice_text_;
  QWidget* company_header_;
  Text* switch_hint_;
  Box* company_list_;
  std::vector<CompanyRow*> rows_;
  std::optional<CompanyListView> companies_shown_;
};

}  // namespace nuvoplenk::views
