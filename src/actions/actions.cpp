/*
 * Finds actions by name and carries key presses to their handlers. Registration nodes form a
 * linked list that the registry reads into a map. A Dispatcher, made on first use as a child of
 * the QApplication, holds listeners and bindings and filters the application's events. A key press
 * selects bindings by keystroke, then by the contexts from the focus outwards, and the bound
 * action goes to a widget listener or the global one.
 */
#include "actions/actions.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace ui {

// ---- Registration --------------------------------------------------------

namespace {
// Constant-initialised, so nodes of any translation unit can be prepended
// before this file's own static initialisers have run.
constinit std::atomic<const ActionRegistrationNode*> registration_head{nullptr};
}  // namespace

// An unowned box points at a static value, which must not be deleted.
void ActionDeleter::operator()(const Action* action) const noexcept {
  if (owned) delete action;
}

ActionRegistrationNode::ActionRegistrationNode(MakeRegistration make) noexcept : make_(make) {
  const ActionRegistrationNode* head = registration_head.load(std::memory_order_relaxed);
  // A failed exchange loads the current head into the local variable, so next_ is set again before
  // the next try. Release pairs with the acquire in head(), so a reader sees the node's fields
  // complete.
  do {
    next_ = head;
  } while (!registration_head.compare_exchange_weak(head, this, std::memory_order_release,
                                                    std::memory_order_relaxed));
}

const ActionRegistrationNode* ActionRegistrationNode::head() noexcept {
  return registration_head.load(std::memory_order_acquire);
}

ActionRegistry::ActionRegistry() {
  for (const ActionRegistrationNode* node = ActionRegistrationNode::head(); node != nullptr;
       node = node->next()) {
    ActionRegistration registration = node->make()();
    const std::string_view name = registration.name;
    // The list runs from newest to oldest and try_emplace keeps the first entry, so of two nodes
    // with one name the later registered counts.
    by_name_.try_emplace(name, std::move(registration));
  }
}

const ActionRegistration* ActionRegistry::find(std::string_view name) const {
  const auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &it->second;
}

nuvoplenk::Result<ActionBox> ActionRegistry::build(std::string_view name, QJsonValue value) const {
  const ActionRegistration* registration = find(name);
  if (registration == nullptr) {
    return nuvoplenk::unexpected(
        nuvoplenk::Error::message("no action named \"" + std::string(name) + "\""));
  }
  return registration->build(std::move(value));
}

std::vector<std::string_view> ActionRegistry::names() const {
  std::vector<std::string_view> out;
  out.reserve(by_name_.size());
  for (const auto& entry : by_name_) out.push_back(entry.first);
  return out;
}

const ActionRegistry& action_registry() {
  // Nodes added after this first call do not get into the table.
  static const ActionRegistry registry;
  return registry;
}

// ---- The dispatcher: listeners, bindings and the key filter -------------

namespace {

constexpr const char* CONTEXT_PROPERTY = "nuvoplenk_key_context";

using Listeners = std::unordered_map<ActionTypeId, ActionHandler>;

// Lives as a child of the QApplication, so listeners, bindings and the filter
// end with the application.
class Dispatcher final : public QObject {
 public:
  explicit Dispatcher(QObject* app) : QObject(app) { app->installEventFilter(this); }

  void set_listener(QWidget* widget, ActionTypeId type, ActionHandler handler) {
    auto [it, inserted] = widget_listeners_.try_emplace(widget);
    // Connect once per widget. The map is keyed by address, so without the erase a new widget at
    // the same address would inherit the old listeners.
    if (inserted) {
      connect(widget, &QObject::destroyed, this,
              [this](QObject* gone) { widget_listeners_.erase(gone); });
    }
    it->second[type] = std::move(handler);
  }

  void set_global_listener(ActionTypeId type, ActionHandler handler) {
    global_listeners_[type] = std::move(handler);
  }

  // False means that no handler ran; dispatch_key relies on this to go on searching.
  bool dispatch(QWidget* focus, const Action& action) {
    for (QWidget* w = focus; w != nullptr; w = w->parentWidget()) {
      if (const ActionHandler* handler = listener_on(w, action.type_id())) {
        // A copy: the handler may replace itself or destroy the widget.
        ActionHandler call = *handler;
        call(action);
        return true;
      }
    }
    const auto global = global_listeners_.find(action.type_id());
    if (global == global_listeners_.end()) return false;
    ActionHandler call = global->second;
    call(action);
    return true;
  }

  void add_bindings(std::vector<KeyBinding> bindings) {
    bindings_.insert(bindings_.end(), std::make_move_iterator(bindings.begin()),
                     std::make_move_iterator(bindings.end()));
  }

  const std::vector<KeyBinding>& bindings() const { return bindings_; }

 protected:
  // Returning true stops the event, so a key that a binding handled does not also type text into
  // the widget.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Key events reach the window object first and then the focused widget;
    // only widgets have a focus path.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    // When the focused widget leaves a key unhandled, Qt offers it to each
    // ancestor in turn and the filter sees it again. A shorter path can only
    // match less, so looking again finds nothing new.
    return dispatch_key(static_cast<QWidget*>(watched), *static_cast<QKeyEvent*>(event));
  }

 private:
  const ActionHandler* listener_on(const QWidget* widget, ActionTypeId type) const {
    const auto it = widget_listeners_.find(widget);
    if (it == widget_listeners_.end()) return nullptr;
    const auto handler = it->second.find(type);
    return handler == it->second.end() ? nullptr : &handler->second;
  }

  // Bindings of contexts nearer the focus come first; among equals, the one
  // added last; bindings without a context come after all with one.
  bool dispatch_key(QWidget* focus, const QKeyEvent& event) {
    std::vector<const KeyBinding*> candidates;
    // Backwards, so the binding added last is tried first within each context.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (matches(it->keystroke(), event)) candidates.push_back(&*it);
    }
    if (candidates.empty()) return false;

    auto try_bindings = [&](const std::optional<QString>& context) {
      for (const KeyBinding* binding : candidates) {
        // Optionals are compared here: an empty one matches only bindings without a context, which
        // the last call of try_bindings uses.
        if (binding->context() != context) continue;
        // Keep the action alive even if the handler adds bindings.
        const ActionBox action = binding->action().boxed_clone();
        // The context only selects the binding; the search for a listener starts again at the
        // focus. Once a handler has run, the search ends, so pointers into bindings_ are not used
        // after a handler has added bindings and moved the vector's storage. With no taker, the
        // next candidate gets its turn.
        if (dispatch(focus, *action)) return true;
      }
      return false;
    };
    // With a "TextInput" field inside a "Dialog" panel, the field's bindings are tried first, then
    // the panel's, whatever order they were added in.
    for (QWidget* w = focus; w != nullptr; w = w->parentWidget()) {
      if (auto context = key_context(w); context && try_bindings(context)) return true;
    }
    return try_bindings(std::nullopt);
  }

  std::unordered_map<const QObject*, Listeners> widget_listeners_;
  Listeners global_listeners_;
  std::vector<KeyBinding> bindings_;
};

// QPointer turns null when the application deletes its Dispatcher, so a later QApplication gets a
// new one without old bindings or listeners.
QPointer<Dispatcher>& current_dispatcher() {
  static QPointer<Dispatcher> dispatcher;
  return dispatcher;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

Dispatcher& dispatcher() {
  QPointer<Dispatcher>& current = current_dispatcher();
  if (current.isNull()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) fail("key bindings and action listeners need a QApplication");
    current = new Dispatcher(app);
  }
  return *current;
}

}  // namespace

void set_key_context(QWidget* widget, const QString& context) {
  // An invalid QVariant removes the dynamic property, which key_context then reports as none.
  widget->setProperty(CONTEXT_PROPERTY, context.isEmpty() ? QVariant() : QVariant(context));
}

std::optional<QString> key_context(const QWidget* widget) {
  const QVariant value = widget->property(CONTEXT_PROPERTY);
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

namespace detail {
void set_listener(QWidget* widget, ActionTypeId type, ActionHandler handler) {
  dispatcher().set_listener(widget, type, std::move(handler));
}

void set_global_listener(ActionTypeId type, ActionHandler handler) {
  dispatcher().set_global_listener(type, std::move(handler));
}
}  // namespace detail

bool dispatch_action(QWidget* focus, const Action& action) {
  return dispatcher().dispatch(focus, action);
}

// The action is cloned, so the caller may pass a temporary. The shared_ptr takes over the box's
// deleter, and copies of a binding share the one action.
KeyBinding::KeyBinding(std::string_view keystroke, const Action& action,
                       std::optional<QString> context)
    : action_(action.boxed_clone()), context_(std::move(context)) {
  auto parsed = parse_keystroke(keystroke);
  if (!parsed) fail(to_string(parsed.error()).c_str());
  keystroke_ = std::move(parsed).value();
}

KeyBinding::KeyBinding(Keystroke keystroke, const Action& action, std::optional<QString> context)
    : keystroke_(std::move(keystroke)),
      action_(action.boxed_clone()),
      context_(std::move(context)) {}

void bind_keys(std::vector<KeyBinding> bindings) { dispatcher().add_bindings(std::move(bindings)); }

const std::vector<KeyBinding>& key_bindings() {
  static const std::vector<KeyBinding> none;
  // Asks without creating a Dispatcher, so it gives an empty list, not an abort, when there is no
  // QApplication.
  const QPointer<Dispatcher>& current = current_dispatcher();
  return current.isNull() ? none : current->bindings();
}

}  // namespace ui
