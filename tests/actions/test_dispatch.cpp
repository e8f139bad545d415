/*
 * Sends key presses and actions through a small widget tree and compares a shared log with what
 * should have happened. A Probe writes a line when one of its listeners runs or when a key press
 * reaches it unhandled, so one log shows both outcomes. The Dispatch fixture creates a new
 * application for each test; build_sign_in_form() has to run before press(), which needs a shown
 * window. The tests install the bindings themselves.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "actions/actions.hpp"
#include "actions/app_actions.hpp"
#include "input/text_input_actions.hpp"

namespace probe {
// Actions for tests that bind one keystroke to several actions. Fourth gets a binding but no
// listener.
UI_ACTION(First, "probe::First");
UI_ACTION(Second, "probe::Second");
UI_ACTION(Third, "probe::Third");
UI_ACTION(Fourth, "probe::Fourth");
}  // namespace probe

namespace {

using Log = std::vector<std::string>;

// A widget that logs the key presses it receives, i.e. the ones that no
// binding took.
class Probe : public QWidget {
 public:
  Probe(std::string name, Log& log, QWidget* parent = nullptr)
      : QWidget(parent), name_(std::move(name)), log_(log) {
    // Makes the probe a stop in Qt's Tab order, so the check that a bound Tab leaves the focus in
    // place could really fail.
    setFocusPolicy(Qt::StrongFocus);
  }

  template <class A>
  void listen() {
    ui::on_action<A>(this, [this](const A& action) {
      log_.push_back(name_ + " " + std::string(action.name()));
    });
  }

 protected:
  // Leaves the event accepted, which is how Qt creates it. The base class would ignore it, and Qt
  // would then offer it to the parent, adding a second log line.
  void keyPressEvent(QKeyEvent* event) override {
    log_.push_back(name_ + " key " + event->text().toStdString());
  }

 private:
  std::string name_;
  Log& log_;
};

// A fresh application per test: bindings and listeners end with it.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt picks the platform when the application is constructed, so this must come first;
    // offscreen lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override {
    // Widgets must be gone before the QApplication is destroyed.
    window_.reset();
    app_.reset();
  }

  // The sign-in form's shape: a card with key context "SignIn" holding two
  // fields with key context "TextInput", and a plain widget beside the card.
  void build_sign_in_form() {
    // Only the window is owned by the fixture; the other probes are deleted by their Qt parents,
    // so their raw pointers are valid only as long as the window.
    window_ = std::make_unique<Probe>("window", log_);
    card_ = new Probe("card", log_, window_.get());
    email_ = new Probe("email", log_, card_);
    password_ = new Probe("password", log_, card_);
    other_ = new Probe("other", log_, window_.get());
    ui::set_key_context(card_, ui::SIGN_IN_CONTEXT);
    ui::set_key_context(email_, nuvoplenk::input::KEY_CONTEXT);
    ui::set_key_context(password_, nuvoplenk::input::KEY_CONTEXT);
    for (Probe* field : {email_, password_}) {
      field->listen<text_input::SelectAll>();
      field->listen<text_input::Backspace>();
    }
    card_->listen<plenk_desktop::Submit>();
    card_->listen<plenk_desktop::NextField>();
    // Also on the card, to show that the innermost listener wins.
    card_->listen<text_input::SelectAll>();
    ui::on_global_action<nuvoplenk::Quit>([this] { log_.push_back("global nuvoplenk::Quit"); });
    // press() sends to windowHandle(), which is null until the native window exists; showing
    // creates it.
    window_->show();
  }

  // Delivers a key press the way the platform does: to the window, which
  // hands it to its focused widget.
  void press(QWidget* focus, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = {}) {
    focus->setFocus();
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(focus->window()->windowHandle(), &event);
  }

  // Empties the log as it returns it, so each expectation covers only what happened since the last
  // one.
  Log take_log() { return std::exchange(log_, {}); }

  // QApplication keeps using argc and argv after construction, so they live in the fixture,
  // declared before app_ and thus destroyed after it.
  int argc_ = 1;
  char arg0_[8] = "ui_test";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<QApplication> app_;
  Log log_;
  std::unique_ptr<Probe> window_;
  Probe* card_ = nullptr;
  Probe* email_ = nullptr;
  Probe* password_ = nullptr;
  Probe* other_ = nullptr;
};

// A binding takes a key press when its context is absent or lies on the path from the focused
// widget outwards, and a widget on that path or a global listener takes the action. Otherwise the
// press arrives at the focused probe as an ordinary key. Ctrl-A on the card shows the difference:
// the card listens for SelectAll, but the TextInput context belongs to its children, so a key is
// logged.
TEST_F(Dispatch, KeysReachTheInnermostListenerWhoseContextIsOnTheFocusPath) {
  build_sign_in_form();
  ui::bind_keys(nuvoplenk::input::text_input_key_bindings());  // what input::bind_keys installs
  ui::bind_app_keys();

  struct Case {
    const char* what;
    Probe* focus;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    Log expected;
  };
  const Case cases[] = {
      {"ctrl-a in the e-mail field",
       email_,
       Qt::Key_A,
       Qt::ControlModifier,
       "\x01",
       {"email text_input::SelectAll"}},
      {"ctrl-a in the password field",
       password_,
       Qt::Key_A,
       Qt::ControlModifier,
       "\x01",
       {"password text_input::SelectAll"}},
      {"ctrl-a outside both fields",
       other_,
       Qt::Key_A,
       Qt::ControlModifier,
       "\x01",
       {"other key \x01"}},
      {"ctrl-a on the card: its listener, but no TextInput context",
       card_,
       Qt::Key_A,
       Qt::ControlModifier,
       "\x01",
       {"card key \x01"}},
      {"backspace in a field",
       email_,
       Qt::Key_Backspace,
       Qt::NoModifier,
       "\b",
       {"email text_input::Backspace"}},
      {"enter in a field reaches the card",
       email_,
       Qt::Key_Return,
       Qt::NoModifier,
       "\r",
       {"card plenk_desktop::Submit"}},
      {"keypad enter in a field",
       password_,
       Qt::Key_Enter,
       Qt::KeypadModifier,
       "\r",
       {"card plenk_desktop::Submit"}},
      {"tab in a field reaches the card",
       password_,
       Qt::Key_Tab,
       Qt::NoModifier,
       "\t",
       {"card plenk_desktop::NextField"}},
      {"enter outside the card", other_, Qt::Key_Return, Qt::NoModifier, "\r", {"other key \r"}},
      {"ctrl-q in a field",
       email_,
       Qt::Key_Q,
       Qt::ControlModifier,
       "\x11",
       {"global nuvoplenk::Quit"}},
      {"ctrl-q outside every context",
       other_,
       Qt::Key_Q,
       Qt::ControlModifier,
       "\x11",
       {"global nuvoplenk::Quit"}},
      {"a letter goes on as text", email_, Qt::Key_X, Qt::NoModifier, "x", {"email key x"}},
      {"extra modifiers make another keystroke",
       email_,
       Qt::Key_A,
       Qt::ControlModifier | Qt::ShiftModifier,
       "\x01",
       {"email key \x01"}},
      // Bound in the field's context, but nobody on the path listens for it.
      {"a bound action without a listener goes on",
       email_,
       Qt::Key_Space,
       Qt::ControlModifier | Qt::MetaModifier,
       " ",
       {"email key  "}},
  };
  for (const Case& c : cases) {
    press(c.focus, c.key, c.modifiers, c.text);
    EXPECT_EQ(take_log(), c.expected) << c.what;
  }
  // Tab was taken by the binding, so Qt's focus chain did not move on.
  press(email_, Qt::Key_Tab, Qt::NoModifier, "\t");
  EXPECT_EQ(window_->focusWidget(), email_);
}

TEST_F(Dispatch, NearerContextsWinThenTheLaterBindingThenNoContext) {
  build_sign_in_form();
  // The same listeners on each widget used here, so the logged action depends only on which
  // binding was chosen.
  for (Probe* p : {window_.get(), card_, email_, other_}) {
    p->listen<probe::First>();
    p->listen<probe::Second>();
    p->listen<probe::Third>();
  }
  // One keystroke, three bindings. In the field all three apply and the innermost context,
  // TextInput, wins; on the card TextInput is not on the path, so SignIn wins; beside the card
  // only the binding without a context is left.
  ui::bind_keys({
      ui::KeyBinding("ctrl-k", probe::First{}),
      ui::KeyBinding("ctrl-k", probe::Second{}, ui::SIGN_IN_CONTEXT),
      ui::KeyBinding("ctrl-k", probe::Third{}, nuvoplenk::input::KEY_CONTEXT),
  });
  press(email_, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(take_log(), Log{"email probe::Third"});
  press(card_, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(take_log(), Log{"card probe::Second"});
  press(other_, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(take_log(), Log{"other probe::First"});

  // A later binding in the same context takes over ...
  ui::bind_keys({ui::KeyBinding("ctrl-k", probe::Second{}, nuvoplenk::input::KEY_CONTEXT)});
  press(email_, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(take_log(), Log{"email probe::Second"});

  // ... unless nobody listens for its action: then the next binding applies.
  ui::bind_keys({ui::KeyBinding("ctrl-k", probe::Fourth{}, nuvoplenk::input::KEY_CONTEXT)});
  press(email_, Qt::Key_K, Qt::ControlModifier);
  // Fourth is the newest binding but has no listener, so the choice falls back to Second, bound
  // just before it, and not to the older Third.
  EXPECT_EQ(take_log(), Log{"email probe::Second"});
}

TEST_F(Dispatch, ActionsGoToTheInnermostListenerThenTheGlobalOne) {
  build_sign_in_form();
  window_->listen<probe::First>();
  card_->listen<probe::First>();
  ui::on_global_action<probe::First>([this] { log_.push_back("global probe::First"); });

  // The e-mail field has no listener for First, so its parent, the card, takes it; for the widget
  // beside the card the window is next. The global listener stays silent in both cases.
  EXPECT_TRUE(ui::dispatch_action(email_, probe::First{}));
  EXPECT_TRUE(ui::dispatch_action(other_, probe::First{}));
  EXPECT_EQ(take_log(), (Log{"card probe::First", "window probe::First"}));

  // Has no parent and no listener of its own: First therefore reaches the global listener, and
  // Second, which has no global one, makes dispatch_action() return false.
  auto outside = std::make_unique<Probe>("outside", log_);
  EXPECT_TRUE(ui::dispatch_action(outside.get(), probe::First{}));
  EXPECT_FALSE(ui::dispatch_action(outside.get(), probe::Second{}));
  EXPECT_EQ(take_log(), Log{"global probe::First"});

  // A second listener of the same type on a widget replaces the first.
  ui::on_action<probe::First>(card_, [this] { log_.push_back("card again"); });
  EXPECT_TRUE(ui::dispatch_action(email_, probe::First{}));
  EXPECT_EQ(take_log(), Log{"card again"});
}

// The order of the rows is part of the check, because a later binding wins over an earlier one in
// the same context.
TEST_F(Dispatch, BindingsAreInstalledInOrderAndEndWithTheApplication) {
  ui::bind_keys(nuvoplenk::input::text_input_key_bindings());  // what input::bind_keys installs
  ui::bind_app_keys();

  using Row = std::tuple<std::string, std::string_view, std::optional<QString>>;
  std::vector<Row> rows;
  for (const ui::KeyBinding& b : ui::key_bindings()) {
    rows.emplace_back(ui::to_string(b.keystroke()), b.action().name(), b.context());
  }
  const QString text = "TextInput";
  const QString sign_in = "SignIn";
  const std::vector<Row> expected = {
      {"backspace", "text_input::Backspace", text},
      {"delete", "text_input::Delete", text},
      {"left", "text_input::Left", text},
      {"right", "text_input::Right", text},
      {"shift-left", "text_input::SelectLeft", text},
      {"shift-right", "text_input::SelectRight", text},
      {"ctrl-a", "text_input::SelectAll", text},
      {"ctrl-v", "text_input::Paste", text},
      {"ctrl-c", "text_input::Copy", text},
      {"ctrl-x", "text_input::Cut", text},
      {"home", "text_input::Home", text},
      {"end", "text_input::End", text},
      {"ctrl-cmd-space", "text_input::ShowCharacterPalette", text},
      {"enter", "plenk_desktop::Submit", sign_in},
      {"tab", "plenk_desktop::NextField", sign_in},
      {"ctrl-q", "nuvoplenk::Quit", std::nullopt},
  };
  EXPECT_EQ(rows, expected);

  // This test makes no widgets, so the application can go without resetting window_ first. A new
  // application must start with no bindings rather than inherit the old ones.
  app_.reset();
  EXPECT_TRUE(ui::key_bindings().empty());
  app_ = std::make_unique<QApplication>(argc_, argv_);
  EXPECT_TRUE(ui::key_bindings().empty());
}

}  // namespace
