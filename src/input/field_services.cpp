#include "input/field_services.hpp"

#include <QApplication>

#ifdef _WIN32
#include <windows.h>
#endif

namespace nuvoplenk::input {
namespace {

#ifdef _WIN32
// Windows opens its emoji and symbol panel on Win+period; there is no API
// call for it, so the key chord is synthesised.
void open_emoji_panel() {
  INPUT keys[4] = {};
  const WORD codes[4] = {VK_LWIN, VK_OEM_PERIOD, VK_OEM_PERIOD, VK_LWIN};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, keys, sizeof(INPUT));
}
#endif

class SystemFieldServices final : public FieldServices {
 public:
  void play_alert_sound() override { QApplication::beep(); }
  void show_character_palette() override {
#ifdef _WIN32
    open_emoji_panel();
#endif
  }
};

}  // namespace

FieldServices& system_field_services() {
  static SystemFieldServices services;
  return services;
}

}  // namespace nuvoplenk::input
