#pragma once
// Named actions, key bindings and key contexts over Qt Widgets.
//
// An action is a small value type with a namespace-qualified name
// ("text_input::Backspace"). Every action type registers itself before main
// runs, so the registry knows it by name. A key binding maps a keystroke to an
// action, optionally only inside a key context (a name set on a widget). When
// a key is pressed, the focused widget and its ancestors (the focus path) are
// searched from the inside out for a binding whose context is on the path;
// the bound action goes to the innermost widget of the path that listens for
// its type, or else to the global listener of that type. A key that no binding
// handles is delivered as usual, so typed text still reaches its widget.
//
// Declaring an action (inside its namespace, in a header):
//
//   namespace text_input {
//   UI_ACTION(Backspace, "text_input::Backspace");
//   }
//
// Listening (the handler takes the action or nothing):
//
//   ui::set_key_context(field, "TextInput");
//   ui::on_action<text_input::Backspace>(field, [field] { field->backspace(); });
//
// Binding (once, on the UI thread, with the QApplication running):
//
//   ui::bind_keys({ui::KeyBinding("backspace", text_input::Backspace{}, "TextInput")});
//
// Everything except registration runs on the UI thread.
#include <QJsonValue>
#include <QString>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "actions/keystroke.hpp"
#include "nuvoplenk/error.hpp"
#include "nuvoplenk/result.hpp"

class QWidget;

namespace ui {

class Action;

// The identity of an action type: the address of a per-type tag, unique in the
// process. Compared, never dereferenced.
using ActionTypeId = const void*;

namespace detail {
// Mutable on purpose, so that no linker folds two tags into one address.
template <class A>
inline constinit char type_tag = 0;
}  // namespace detail

template <class A>
ActionTypeId type_id_of() noexcept {
  return &detail::type_tag<A>;
}

// Owns an action value, except that values of data-less types are shared
// statics: boxing one allocates nothing and deleting it does nothing.
struct ActionDeleter {
  bool owned = true;
  void operator()(const Action* action) const noexcept;
};
using ActionBox = std::unique_ptr<const Action, ActionDeleter>;

class Action {
 public:
  virtual ~Action() = default;

  virtual std::string_view name() const noexcept = 0;
  virtual ActionTypeId type_id() const noexcept = 0;
  virtual ActionBox boxed_clone() const = 0;

  // Actions carry no data to compare: the same type means equal.
  bool equals(const Action& other) const noexcept { return type_id() == other.type_id(); }
  bool operator==(const Action& other) const noexcept { return equals(other); }

 protected:
  Action() = default;
  Action(const Action&) = default;
  Action& operator=(const Action&) = default;
};

using ActionBuilder = nuvoplenk::Result<ActionBox> (*)(QJsonValue);

// What the registry knows about one action type.
struct ActionRegistration {
  std::string_view name;
  ActionTypeId type_id = nullptr;
  ActionBuilder build = nullptr;
  std::optional<QJsonValue> json_schema;
  std::span<const std::string_view> deprecated_aliases;
  std::optional<std::string_view> deprecation_message;
  std::optional<std::string_view> documentation;
};

// One entry of the process-wide list of action types. Constructing a node (a
// static object, before main) prepends it to the list; nodes are never removed.
class ActionRegistrationNode {
 public:
  using MakeRegistration = ActionRegistration (*)();

  explicit ActionRegistrationNode(MakeRegistration make) noexcept;
  ActionRegistrationNode(const ActionRegistrationNode&) = delete;
  ActionRegistrationNode& operator=(const ActionRegistrationNode&) = delete;

  MakeRegistration make() const noexcept { return make_; }
  const ActionRegistrationNode* next() const noexcept { return next_; }

  // The most recently registered node, or null.
  static const ActionRegistrationNode* head() noexcept;

 private:
  MakeRegistration make_;
  const ActionRegistrationNode* next_ = nullptr;
};

// Base of an action type without data. Derived names itself with a
//   static constexpr std::string_view action_name
template <class Derived>
class DataLessAction : public Action {
 public:
  static ActionTypeId static_type_id() noexcept { return type_id_of<Derived>(); }

  std::string_view name() const noexcept final { return Derived::action_name; }
  ActionTypeId type_id() const noexcept final { return static_type_id(); }
  ActionBox boxed_clone() const final { return box(); }

  static ActionBox box() {
    static const Derived value{};
    return ActionBox(&value, ActionDeleter{false});
  }

  // A keymap may give the action a value; there is nothing to read from it.
  static nuvoplenk::Result<ActionBox> build(QJsonValue) { return box(); }

  static ActionRegistration registration() {
    // No schema, aliases, deprecation or documentation.
    ActionRegistration r;
    r.name = Derived::action_name;
    r.type_id = static_type_id();
    r.build = &DataLessAction::build;
    return r;
  }
};

// Declares a data-less action type and registers it before main. Because the
// registration node is an inline variable of the header, every program that
// includes the header registers the action, whichever objects of a static
// library the linker keeps.
#define UI_ACTION(Type, full_name)                                       \
  struct Type final : ::ui::DataLessAction<Type> {                       \
    static constexpr std::string_view action_name = full_name;           \
  };                                                                     \
  inline const ::ui::ActionRegistrationNode Type##_action_registration { \
    &::ui::DataLessAction<Type>::registration                            \
  }

// The table of action types by name, built by walking the registration list.
class ActionRegistry {
 public:
  // Builds from the current registration list.
  ActionRegistry();

  const ActionRegistration* find(std::string_view name) const;
  // Fails for an unknown name.
  nuvoplenk::Result<ActionBox> build(std::string_view name, QJsonValue value) const;
  // All names, sorted.
  std::vector<std::string_view> names() const;

 private:
  std::map<std::string_view, ActionRegistration, std::less<>> by_name_;
};

// The registry of the process, built on first use (after main has started).
const ActionRegistry& action_registry();

// ---- Key contexts --------------------------------------------------------

// Sets (or, with an empty name, clears) the key context of a widget.
void set_key_context(QWidget* widget, const QString& context);
std::optional<QString> key_context(const QWidget* widget);

// ---- Listeners -----------------------------------------------------------

using ActionHandler = std::function<void(const Action&)>;

namespace detail {
void set_listener(QWidget* widget, ActionTypeId type, ActionHandler handler);
void set_global_listener(ActionTypeId type, ActionHandler handler);

template <class A, class F>
ActionHandler wrap_handler(F&& handler) {
  if constexpr (std::invocable<F&, const A&>) {
    return [h = std::forward<F>(handler)](const Action& action) mutable {
      h(static_cast<const A&>(action));
    };
  } else {
    static_assert(std::invocable<F&>, "an action handler takes the action or nothing");
    return [h = std::forward<F>(handler)](const Action&) mutable { h(); };
  }
}
}  // namespace detail

// Listens on the widget for actions of type A dispatched along a focus path
// that passes through it. One listener per widget and type: a second call
// replaces the first. The listener goes when the widget goes.
template <class A, class F>
void on_action(QWidget* widget, F&& handler) {
  detail::set_listener(widget, A::static_type_id(),
                       detail::wrap_handler<A>(std::forward<F>(handler)));
}

// Listens for actions of type A that no widget on the focus path takes. One
// per type; lives as long as the QApplication.
template <class A, class F>
void on_global_action(F&& handler) {
  detail::set_global_listener(A::static_type_id(),
                              detail::wrap_handler<A>(std::forward<F>(handler)));
}

// Delivers the action to the innermost widget from `focus` outwards that
// listens for its type, else to its global listener. False when nobody takes it.
bool dispatch_action(QWidget* focus, const Action& action);

// ---- Key bindings --------------------------------------------------------

class KeyBinding {
 public:
  // The keystroke is a fixed text of the program; one that does not parse is a
  // programming error and stops the program.
  KeyBinding(std::string_view keystroke, const Action& action,
             std::optional<QString> context = std::nullopt);
  KeyBinding(Keystroke keystroke, const Action& action,
             std::optional<QString> context = std::nullopt);

  const Keystroke& keystroke() const noexcept { return keystroke_; }
  const Action& action() const noexcept { return *action_; }
  // No context: the binding applies everywhere.
  const std::optional<QString>& context() const noexcept { return context_; }

 private:
  Keystroke keystroke_;
  std::shared_ptr<const Action> action_;
  std::optional<QString> context_;
};

// Adds the bindings, as one set, to those of the running QApplication. Among
// bindings of the same key and context the one added last wins. Bindings last
// as long as the application. Needs a QApplication.
void bind_keys(std::vector<KeyBinding> bindings);

// The bindings of the running application, in the order they were added.
const std::vector<KeyBinding>& key_bindings();

}  // namespace ui
