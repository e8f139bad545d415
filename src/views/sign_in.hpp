#pragma once
// The sign-in card. Like every long-lived widget of the window, it applies
// its part of a ViewState and changes only what differs from what it shows.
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

// The sign-in card, key context "SignIn". It borrows the two inputs of the
// TrackerApp and hands them back when it goes.
class SignInCard : public Box {
  Q_OBJECT

 public:
  SignInCard(app::TrackerApp& app, QWidget* parent = nullptr);
  ~SignInCard() override;
  void apply(const SignInScreen& screen);

 private:
  ErrorBanner* banner_;
  FormField* email_;
  FormField* password_;
  Button* sign_in_;
  Text* server_line_;
  std::optional<std::string> server_shown_;
};

}  // namespace nuvoplenk::views
