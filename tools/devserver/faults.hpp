#pragma once
// Faults injected into the service's operations for tests: a status answered
// in place of the operation, or a hold before it runs. Set from the command
// line and replaced at run time through the fault endpoint.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "json_out.hpp"
#include "options.hpp"

namespace devserver {

class Faults {
 public:
  Faults(const std::vector<FailRule>& fails, const std::vector<StallRule>& stalls);

  // Replaces every rule (a later rule for the same operation wins) and lets
  // go of every request a stall holds.
  void replace(const std::vector<FailRule>& fails, const std::vector<StallRule>& stalls);

  // Run before each request of `op`: holds it while a stall applies, then
  // gives the status to answer with when a fail rule applies. Each request
  // that a counted rule hits uses up one of its count.
  std::optional<int> before(Op op);

  // Lets go of every held request and holds no more (the server stops).
  void shut_down();

  // {"fail":[{op, status, remaining}], "stall":[{op, ms, remaining}],
  //  "held":{op: requests held now}}; remaining is null for a rule without a
  // count.
  void write(JsonOut& out) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Op, FailRule> fails_;
  std::map<Op, StallRule> stalls_;
  std::map<Op, int> held_;  // requests a stall holds now
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
};

}  // namespace devserver
