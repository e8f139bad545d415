#include "views/main_window.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "input/text_input.hpp"
#include "nuvoplenk/clock.hpp"
#include "views/frame.hpp"
#include "views/palette.hpp"
#include "views/sign_in.hpp"
#include "views/signed_in.hpp"

namespace nuvoplenk::views {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

MainWindow::MainWindow(app::TrackerApp& app, QWidget* parent)
    : QWidget(parent), app_(app), shown_{std::nullopt, ConnectingScreen{}} {
  setObjectName(QStringLiteral("main-window"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("NuvoPlenk"));
  setMinimumSize(MINIMUM_WIDTH, MINIMUM_HEIGHT);
  // Clicking outside the fields takes the focus from them, as the root
  // element's own focus would.
  setFocusPolicy(Qt::ClickFocus);

  // The root: the family at 15, ink text, the page background.
  setFont(ui_font(ROOT_TEXT_SIZE));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, color::PAGE);
  palette.setColor(QPalette::WindowText, color::INK);
  setPalette(palette);
  setAutoFillBackground(true);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  header_ = new Header(app, this);
  root->addWidget(header_);

  body_ = new QScrollArea(this);
  body_->setObjectName(QStringLiteral("body"));
  body_->setFrameShape(QFrame::NoFrame);
  body_->setFocusPolicy(Qt::NoFocus);
  // The body scrolls (wheel, touchpad) without a scroll bar of its own, so
  // the column keeps its width and place when the content outgrows the
  // window.
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->setWidgetResizable(true);
  body_->viewport()->setAutoFillBackground(false);
  root->addWidget(body_, 1);

  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* centred = new CenteredColumnLayout(content, COLUMN_MAX_WIDTH);
  auto* column = new QWidget(content);
  column->setObjectName(QStringLiteral("column"));
  centred->addWidget(column);
  QVBoxLayout* screens = flex_column(column, 0, QMargins(20, 20, 20, 20));

  // The other screens are made when first shown: a start shows
  // "Connecting…" first, and building them all would hold up the window.
  column_ = column;
  screens_ = screens;
  connecting_ =
      new Text(QStringLiteral("Connecting…"), ROOT_TEXT_SIZE, REGULAR, color::MUTED, column);
  screens->addWidget(connecting_);
  body_->setWidget(content);

  connect(&app, &app::TrackerApp::render_requested, this, &MainWindow::render);
  render();
}

// The sign-in card hands the fields back on its way out; nothing else here
// holds anything of the TrackerApp's.
MainWindow::~MainWindow() = default;

void MainWindow::render() {
  apply(view_of(app_, now_unix_ms()));
  // After the screens are in place, so the field is there to take it.
  if (app_.take_focus_email_pending()) app_.email_input->focus();
}

void MainWindow::apply(const ViewState& view) {
  header_->apply(view.user_name);
  const std::size_t screen = view.screen.index();
  if (screen != shown_.screen.index()) {
    connecting_->setVisible(screen == 0);
    if (sign_in_ != nullptr) sign_in_->setVisible(screen == 1);
    if (first_company_ != nullptr) first_company_->setVisible(screen == 2);
    if (clock_screen_ != nullptr) clock_screen_->setVisible(screen == 3);
  }
  std::visit(Overloaded{[](const ConnectingScreen&) {},
                        [this](const SignInScreen& s) {
                          made(sign_in_, [this] { return new SignInCard(app_, column_); });
                          sign_in_->apply(s);
                        },
                        [this](const FirstCompanyScreen& s) {
                          made(first_company_, [this] { return new FirstCompanyView(column_); });
                          first_company_->apply(s);
                        },
                        [this](const ClockScreen& s) {
                          made(clock_screen_,
                               [this] { return new ClockScreenView(app_, column_); });
                          clock_screen_->apply(s);
                        }},
             view.screen);
  shown_ = view;
}

// A screen's view, made the first time it is shown.
template <class Screen, class Make>
void MainWindow::made(Screen*& screen, Make make) {
  if (screen != nullptr) return;
  screen = make();
  screens_->addWidget(screen);
  screen->show();
}

// ---- MainWindowHost ------------------------------------------------------------

MainWindowHost::MainWindowHost(QIcon icon) : icon_(std::move(icon)) {}

Result<QWidget*> MainWindowHost::open(app::TrackerApp& app) {
  auto* window = new MainWindow(app);
  if (!icon_.isNull()) window->setWindowIcon(icon_);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 0, 0);
  window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                          QSize(WINDOW_WIDTH, WINDOW_HEIGHT), area));
  window->show();
  return static_cast<QWidget*>(window);
}

void MainWindowHost::activate(QWidget* window) {
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace nuvoplenk::views
