// The sign-in card: heading, error banner, the two fields, the sign-in button,
// the web links and, for another service than the built-in one, its address.
#include "views/sign_in.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "actions/app_actions.hpp"
#include "app/tracker_app.hpp"
#include "views/palette.hpp"

namespace nuvoplenk::views {

SignInCard::SignInCard(app::TrackerApp& app, QWidget* parent)
    : Box(BoxStyle{color::SURFACE, color::BORDER, QMargins(1, 1, 1, 1), Radii::all(12)}, parent),
      banner_(new ErrorBanner(this)),
      email_(new FormField(QStringLiteral("Email"), app.email_input.get(), this)),
      password_(new FormField(QStringLiteral("Password"), app.password_input.get(), this)),
      sign_in_(new Button(QStringLiteral("sign-in"), ButtonState{"Sign in", false, false}, this)),
      server_line_(new Text(QString(), 12, REGULAR, color::MUTED, this)) {
  QVBoxLayout* column = flex_column(this, 16, QMargins(24, 24, 24, 24));

  auto* heading = new QWidget(this);
  QVBoxLayout* heading_column = flex_column(heading, 4);
  heading_column->addWidget(
      new Text(QStringLiteral("Welcome back"), 23, SEMIBOLD, color::INK, heading));
  heading_column->addWidget(new Text(QStringLiteral("Sign in to track time on this computer."),
                                     ROOT_TEXT_SIZE, REGULAR, color::MUTED, heading));
  column->addWidget(heading);
  column->addWidget(banner_);
  column->addWidget(email_);
  column->addWidget(password_);
  column->addWidget(sign_in_);

  auto* links = new QWidget(this);
  QHBoxLayout* link_row = flex_row(links, 0);
  Text* forgot =
      link_button(QStringLiteral("forgot"), QStringLiteral("Forgot password?"), 13, links);
  Text* create =
      link_button(QStringLiteral("create"), QStringLiteral("Create an account"), 13, links);
  link_row->addWidget(forgot, 0, Qt::AlignTop);
  link_row->addStretch(1);
  link_row->addWidget(create, 0, Qt::AlignTop);
  column->addWidget(links);
  column->addWidget(server_line_);
  server_line_->hide();

  // "enter" and "tab" reach the card from inside either field: the fields'
  // own context binds neither key.
  ui::set_key_context(this, QString::fromLatin1(ui::SIGN_IN_CONTEXT));
  ui::on_action<plenk_desktop::Submit>(this, [&app] { app.on_submit(); });
  ui::on_action<plenk_desktop::NextField>(
      this, [this, &app] { app.focus_next_field(window()->focusWidget()); });
  connect(sign_in_, &Button::clicked, this, [&app] { app.on_submit(); });
  connect(forgot, &Text::clicked, this, [] { app::open_web_app(); });
  connect(create, &Text::clicked, this, [] { app::open_web_app(); });
}

// The fields go back to the TrackerApp before the card's children are
// destroyed.
SignInCard::~SignInCard() {
  email_->release();
  password_->release();
}

void SignInCard::apply(const SignInScreen& screen) {
  banner_->apply(screen.error);
  sign_in_->apply(screen.sign_in);
  if (screen.server_line != server_shown_) {
    server_shown_ = screen.server_line;
    if (screen.server_line) server_line_->set_text(QString::fromStdString(*screen.server_line));
    server_line_->setVisible(screen.server_line.has_value());
  }
}

}  // namespace nuvoplenk::views
