/*
 * Keeps at most one fail rule and one stall rule per operation, all under one mutex. A request
 * passes through before(), which first holds it for a matching stall and then returns the status
 * of a matching fail rule. replace() and shut_down() change the state under the lock and then
 * notify, so that held requests wake early.
 */
#include "faults.hpp"

#include <chrono>

namespace devserver {

Faults::Faults(const std::vector<FailRule>& fails, const std::vector<StallRule>& stalls) {
  replace(fails, stalls);
}

void Faults::replace(const std::vector<FailRule>& fails, const std::vector<StallRule>& stalls) {
  {
    std::lock_guard lock(mutex_);
    fails_.clear();
    stalls_.clear();
    // If a list names an operation twice, the later rule wins.
    for (const FailRule& r : fails) fails_[r.op] = r;
    for (const StallRule& r : stalls) stalls_[r.op] = r;
    ++generation_;
  }
  changed_.notify_all();
}

namespace {

// Uses up one request of a counted rule; the rule goes once none is left.
template <class Map>
void use_one(Map& rules, typename Map::iterator it) {
  // A rule without a count never runs out. With a count of 2, the second use erases it and leaves
  // the iterator invalid.
  if (it->second.count && --*it->second.count == 0) rules.erase(it);
}

}  // namespace

std::optional<int> Faults::before(Op op) {
  std::unique_lock lock(mutex_);
  if (auto it = stalls_.find(op); it != stalls_.end() && !stopping_) {
    // Taken before use_one, which may erase the rule.
    const auto until = std::chrono::steady_clock::now() + it->second.delay;
    const std::uint64_t generation = generation_;
    use_one(stalls_, it);
    ++held_[op];
    // The wait releases the mutex, so other requests and replace() can proceed meanwhile.
    changed_.wait_until(lock, until, [&] { return stopping_ || generation_ != generation; });
    if (--held_[op] == 0) held_.erase(op);
  }
  // Looked up after the wait, so a request released by replace() meets the new fail rules.
  if (auto it = fails_.find(op); it != fails_.end()) {
    const int status = it->second.status;
    use_one(fails_, it);
    return status;
  }
  return std::nullopt;
}

void Faults::shut_down() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void Faults::write(JsonOut& out) const {
  std::lock_guard lock(mutex_);
  auto remaining = [&](const std::optional<std::int64_t>& count) {
    if (count) {
      out.num(*count);
    } else {
      out.null();
    }
  };
  out.begin_object().key("fail").begin_array();
  for (const auto& [op, r] : fails_) {
    out.begin_object().key("op").str(op_name(op)).key("status").num(r.status).key("remaining");
    remaining(r.count);
    out.end_object();
  }
  out.end_array().key("stall").begin_array();
  for (const auto& [op, r] : stalls_) {
    out.begin_object().key("op").str(op_name(op)).key("ms").num(r.delay.count()).key("remaining");
    remaining(r.count);
    out.end_object();
  }
  out.end_array().key("held").begin_object();
  for (const auto& [op, n] : held_) out.key(op_name(op)).num(n);
  out.end_object().end_object();
}

}  // namespace devserver
