#pragma once
// The main window: the frame (header, scrolling body, centred column) with
// the four screens, rebuilt from the TrackerApp on every render it asks for.
// The window borrows the TrackerApp's two text inputs and hands them back
// when it is destroyed; it deletes itself when closed, so the TrackerApp's
// stored handle goes null.
#include <cstdint>

#include <QIcon>
#include <QWidget>

#include "app/tracker_app.hpp"
#include "views/view_state.hpp"

class QScrollArea;
class QVBoxLayout;

namespace nuvoplenk::views {

class ClockScreenView;
class FirstCompanyView;
class Header;
class SignInCard;
class Text;

inline constexpr int WINDOW_WIDTH = 440;
inline constexpr int WINDOW_HEIGHT = 620;
inline constexpr int MINIMUM_WIDTH = 360;
inline constexpr int MINIMUM_HEIGHT = 480;
inline constexpr int COLUMN_MAX_WIDTH = 480;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(app::TrackerApp& app, QWidget* parent = nullptr);
  ~MainWindow() override;

  // One render: the view of the app now, applied; then the e-mail field's
  // focus request, when there is one.
  void render();
  // The view at a given instant, applied (tests).
  void apply(const ViewState& view);
  const ViewState& shown() const { return shown_; }

 private:
  app::TrackerApp& app_;
  ViewState shown_;
  Header* header_;
  QScrollArea* body_;
  template <class Screen, class Make>
  void made(Screen*& screen, Make make);

  QWidget* column_;
  QVBoxLayout* screens_;
  Text* connecting_;
  SignInCard* sign_in_ = nullptr;
  FirstCompanyView* first_company_ = nullptr;
  ClockScreenView* clock_screen_ = nullptr;
};

// The real WindowHost: opens a MainWindow of 440 x 620 centred on the primary
// screen (minimum 360 x 480, title "NuvoPlenk", the program icon).
class MainWindowHost final : public app::WindowHost {
 public:
  explicit MainWindowHost(QIcon icon = {});
  Result<QWidget*> open(app::TrackerApp& app) override;
  void activate(QWidget* window) override;

 private:
  QIcon icon_;
};

}  // namespace nuvoplenk::views
