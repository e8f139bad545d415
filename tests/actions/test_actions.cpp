/*
 * Checks the program's actions as values and through the registry: exact names, equality by type,
 * cloning, building from keymap JSON, and prepending registration nodes from several threads.
 * program_actions() supplies the boxed actions to the tests on names and equality, while the
 * building tests use text_input::Home and a name that is not registered. The last test adds nodes
 * of its own to the process-wide list and then counts them.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <thread>

#include "actions/actions.hpp"
#include "actions/app_actions.hpp"
#include "input/text_input_actions.hpp"

namespace {

// Pairs a name written out by hand with the boxed action, so a change to the name an action
// reports shows up as a mismatch.
struct Expected {
  std::string_view name;
  ui::ActionBox value;
};

// Every action of the program, each boxed from its own type.
std::vector<Expected> program_actions() {
  std::vector<Expected> all;
  all.push_back({"text_input::Backspace", text_input::Backspace::box()});
  all.push_back({"text_input::Delete", text_input::Delete::box()});
  all.push_back({"text_input::Left", text_input::Left::box()});
  all.push_back({"text_input::Right", text_input::Right::box()});
  all.push_back({"text_input::SelectLeft", text_input::SelectLeft::box()});
  all.push_back({"text_input::SelectRight", text_input::SelectRight::box()});
  all.push_back({"text_input::SelectAll", text_input::SelectAll::box()});
  all.push_back({"text_input::Home", text_input::Home::box()});
  all.push_back({"text_input::End", text_input::End::box()});
  all.push_back({"text_input::ShowCharacterPalette", text_input::ShowCharacterPalette::box()});
  all.push_back({"text_input::Paste", text_input::Paste::box()});
  all.push_back({"text_input::Cut", text_input::Cut::box()});
  all.push_back({"text_input::Copy", text_input::Copy::box()});
  all.push_back({"plenk_desktop::Submit", plenk_desktop::Submit::box()});
  all.push_back({"plenk_desktop::NextField", plenk_desktop::NextField::box()});
  all.push_back({"nuvoplenk::Quit", nuvoplenk::Quit::box()});
  return all;
}

TEST(Actions, NamesAreExactAndTheRegistryKnowsEachByName) {
  const ui::ActionRegistry& registry = ui::action_registry();
  for (const Expected& e : program_actions()) {
    SCOPED_TRACE(std::string(e.name));
    EXPECT_EQ(e.value->name(), e.name);

    const ui::ActionRegistration* registration = registry.find(e.name);
    // Fatal, because the lines below dereference the pointer.
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->name, e.name);
    // Ties the name to the right type: two actions registered under each other's names would be
    // found by the lookup but fail here.
    EXPECT_EQ(registration->type_id, e.value->type_id());
    EXPECT_FALSE(registration->json_schema.has_value());
    EXPECT_TRUE(registration->deprecated_aliases.empty());
    EXPECT_FALSE(registration->deprecation_message.has_value());
    EXPECT_FALSE(registration->documentation.has_value());
  }
}

// Compares each of the 16 actions with all 16. Equal pairs are expected only on the diagonal, so
// the list must not hold the same type twice.
TEST(Actions, EqualExactlyWhenOfTheSameType) {
  const auto all = program_actions();
  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t j = 0; j < all.size(); ++j) {
      EXPECT_EQ(*all[i].value == *all[j].value, i == j) << all[i].name << " vs " << all[j].name;
    }
    // A value made separately, and a clone, equal the original.
    const text_input::Home separate;
    EXPECT_EQ(*all[i].value == separate, all[i].name == "text_input::Home");
    const ui::ActionBox clone = all[i].value->boxed_clone();
    EXPECT_TRUE(*clone == *all[i].value);
    EXPECT_EQ(clone->name(), all[i].name);
  }
}

// The keymap value has no influence on Home: null, an object, a number, a text, an array and an
// undefined value must all build the same action, both through the registry's lookup by name and
// through the type's own build().
TEST(Actions, BuildingFromAnyKeymapValueGivesTheAction) {
  QJsonObject object;
  object.insert("count", 3);
  const QJsonValue values[] = {QJsonValue(QJsonValue::Null),
                               QJsonValue(object),
                               QJsonValue(42),
                               QJsonValue("text"),
                               QJsonValue(QJsonArray{1, 2}),
                               QJsonValue(QJsonValue::Undefined)};
  const ui::ActionRegistry& registry = ui::action_registry();
  for (const QJsonValue& value : values) {
    auto built = registry.build("text_input::Home", value);
    ASSERT_TRUE(built.has_value());
    // The first star unwraps the result, the second the box.
    EXPECT_TRUE(**built == text_input::Home{});

    auto direct = text_input::Home::build(value);
    ASSERT_TRUE(direct.has_value());
    EXPECT_TRUE(**direct == text_input::Home{});
  }
}

TEST(Actions, BuildingAnUnknownNameFails) {
  auto built = ui::action_registry().build("text_input::Nothing", QJsonValue());
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(to_string(built.error()), "no action named \"text_input::Nothing\"");
}

// Its address is the mark by which the test below recognises its own nodes, so nothing else should
// register through it.
ui::ActionRegistration concurrent_registration() {
  ui::ActionRegistration r;
  r.name = "test::Concurrent";
  return r;
}

TEST(ActionRegistration, PrependsFromManyThreadsAtOnceWithoutLosingANode) {
  constexpr int THREADS = 8;
  constexpr int PER_THREAD = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < PER_THREAD; ++i) {
        // Nodes stay in the process-wide list for good, as static ones do.
        new ui::ActionRegistrationNode(&concurrent_registration);
      }
    });
  }
  // The walk starts only after the joins, so none of these threads is still prepending during the
  // count.
  for (auto& thread : threads) thread.join();

  int found = 0;
  for (auto* node = ui::ActionRegistrationNode::head(); node != nullptr; node = node->next()) {
    if (node->make() == &concurrent_registration) ++found;
  }
  // 8 threads with 500 nodes each make 4000. If two threads overwrote each other's head, nodes
  // would drop out of the chain and the count would fall short.
  EXPECT_EQ(found, THREADS * PER_THREAD);
}

}  // namespace
