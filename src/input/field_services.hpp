#pragma once
// What a field asks of its window beyond drawing: the alert sound and the
// system character palette. A seam so that tests can observe both.
namespace nuvoplenk::input {

class FieldServices {
 public:
  virtual ~FieldServices() = default;
  virtual void play_alert_sound() = 0;
  virtual void show_character_palette() = 0;
};

// The platform's own: the system beep, and on Windows the emoji panel
// (nothing on other systems, which have no such palette to call up).
FieldServices& system_field_services();

}  // namespace nuvoplenk::input
