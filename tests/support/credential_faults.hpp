#pragma once
// Fault injection into the credential store: a hook asked before every store
// operation, installed as platform::CredentialFaults. An error the hook gives
// replaces the operation.
//
//   namespace faults = test_support::credential_faults;
//   faults::ScopedHook hook([](faults::Operation op, const std::string& service,
//                              const std::string& user) -> std::optional<...> { ... });
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"

namespace test_support::credential_faults {

using Operation = platform::CredentialFaults::Operation;
using Hook = std::function<std::optional<platform::CredentialStoreError>(
    Operation, const std::string& service, const std::string& user)>;

// One for the process, installed on first use and never taken down (jobs on
// the runtime's threads may still ask it as the process ends). The hook is
// copied under a lock before each call, so a test may change it while a job
// runs.
class Injector final : public platform::CredentialFaults {
 public:
  static Injector& get() {
    static Injector* const injector = new Injector;
    return *injector;
  }

  void set(Hook hook) {
    std::lock_guard g(mu_);
    hook_ = std::move(hook);
  }

  std::optional<platform::CredentialStoreError> check(Operation op, const std::string& service,
                                                      const std::string& user) override {
    Hook hook;
    {
      std::lock_guard g(mu_);
      hook = hook_;
    }
    if (!hook) return std::nullopt;
    return hook(op, service, user);
  }

 private:
  Injector() { set_instance(this); }

  std::mutex mu_;
  Hook hook_;
};

// Installs `hook` until the next call; an empty hook removes it.
inline void set_hook(Hook hook) { Injector::get().set(std::move(hook)); }

// Installs a hook for the life of the object.
class ScopedHook {
 public:
  explicit ScopedHook(Hook hook) { set_hook(std::move(hook)); }
  ~ScopedHook() { set_hook({}); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
};

}  // namespace test_support::credential_faults
