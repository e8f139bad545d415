#pragma once
// A test seam: one replaceable service of the process (the clock, the idle
// time, the random source, ...). Production code asks `Interface::instance()`
// and gets the real implementation, `Interface::real()`. A test derives a fake
// from the interface and installs it for the fake's lifetime; the fakes live
// in tests/support/. Installing is protected, so only a type derived from the
// interface can do it: there is no setting and no environment variable behind
// a seam.
//
// The real implementation must never be destroyed (make it with new and keep
// it): jobs still running when the program ends are abandoned rather than
// stopped, and may ask a seam while the objects with static storage are
// being destroyed.
//
//   class Clock : public nuvoplenk::Seam<Clock> {
//    public:
//     virtual std::int64_t now_unix_ms() const = 0;
//     static Clock& real();
//   };
//
//   class FakeClock : public Clock {        // tests/support/
//    public:
//     FakeClock() { set_instance(this); }
//     ~FakeClock() override { set_instance(nullptr); }
//     ...
//   };
#include <atomic>

namespace nuvoplenk {

template <class Interface>
class Seam {
 public:
  // The installed fake, else the real implementation. Any thread may ask.
  static Interface& instance() {
    Interface* fake = installed_.load(std::memory_order_acquire);
    return fake != nullptr ? *fake : Interface::real();
  }

  virtual ~Seam() = default;

 protected:
  Seam() = default;
  Seam(const Seam&) = default;
  Seam& operator=(const Seam&) = default;

  // Installs `fake`; null puts the real implementation back.
  static void set_instance(Interface* fake) { installed_.store(fake, std::memory_order_release); }

 private:
  static inline std::atomic<Interface*> installed_{nullptr};
};

}  // namespace nuvoplenk
