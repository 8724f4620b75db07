// Worker threads whose end can be waited for without polling.
#include "vellumix/services/worker.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace vellumix {
namespace {

// The running workers, each with the function to call at its end.  One
// lock guards the table and every function in it, so a function registered
// while the worker ends is either called by it or refused.
struct Registry {
  std::mutex mutex;
  std::map<std::thread::id, std::function<void()>> running;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: workers may outlive static destruction
  return *r;
}

// Takes the worker off the table and calls its function, even when the body
// throws (the program then ends, but a waiter is not left asleep first).
class EndAnnouncer {
 public:
  ~EndAnnouncer() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.running.find(std::this_thread::get_id());
    if (it == r.running.end()) return;
    std::function<void()> fn = std::move(it->second);
    r.running.erase(it);
    if (fn) fn();
  }
};

}  // namespace

std::thread startWorker(std::function<void()> body) {
  Registry& r = registry();
  // The worker's first act waits for this lock, so it is on the table before
  // it can end.
  std::lock_guard lock(r.mutex);
  std::thread t([body = std::move(body)] {
    { std::lock_guard wait(registry().mutex); }
    EndAnnouncer announce;
    body();
  });
  r.running.emplace(t.get_id(), std::function<void()>{});
  return t;
}

bool whenWorkerEnds(std::thread::id id, std::function<void()> onEnd) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.running.find(id);
  if (it == r.running.end()) return false;
  it->second = std::move(onEnd);
  return true;
}

}  // namespace vellumix
