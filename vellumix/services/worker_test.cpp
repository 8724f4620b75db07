/*
 * Checks when and where a worker calls the function registered for its end, using promises instead
 * of sleeps to fix the order of events.
 */
#include "vellumix/services/worker.h"

#include <atomic>
#include <future>
#include <thread>

#include "support/testsupport.h"

namespace vellumix {
namespace {

TEST(Worker, CallsTheWaitersFunctionOnItsOwnThreadAfterItsBody) {
  std::promise<void> go;
  std::atomic<bool> bodyDone = false;
  std::thread::id calledOn;
  bool sawBodyDone = false;
  std::promise<void> ended;
  // The body blocks on `go`, so the worker cannot end before whenWorkerEnds has registered the
  // function.
  std::thread t = startWorker([&, goFuture = go.get_future().share()] {
    goFuture.wait();
    bodyDone = true;
  });
  std::thread::id id = t.get_id();
  ASSERT_TRUE(whenWorkerEnds(id, [&] {
    calledOn = std::this_thread::get_id();
    sawBodyDone = bodyDone;
    ended.set_value();
  }));
  go.set_value();
  ended.get_future().wait();
  t.join();
  EXPECT_EQ(calledOn, id);
  EXPECT_TRUE(sawBodyDone);
}

TEST(Worker, RefusesAWorkerThatHasEndedAndAThreadItDidNotStart) {
  std::thread t = startWorker([] {});
  std::thread::id id = t.get_id();
  // After join the worker has already left the table, so the refusal below does not depend on
  // timing.
  t.join();
  int calls = 0;
  EXPECT_FALSE(whenWorkerEnds(id, [&] { ++calls; }));
  std::promise<void> go;
  std::thread plain([f = go.get_future()]() mutable { f.wait(); });
  EXPECT_FALSE(whenWorkerEnds(plain.get_id(), [&] { ++calls; }));
  go.set_value();
  plain.join();
  EXPECT_EQ(calls, 0);
}

TEST(Worker, ALaterRegistrationReplacesTheEarlierOne) {
  std::promise<void> go;
  std::thread t = startWorker([f = go.get_future().share()] { f.wait(); });
  int first = 0, second = 0;
  ASSERT_TRUE(whenWorkerEnds(t.get_id(), [&] { ++first; }));
  ASSERT_TRUE(whenWorkerEnds(t.get_id(), [&] { ++second; }));
  go.set_value();
  // The function runs on the worker before its thread ends, so the plain counters can be read
  // after join.
  t.join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace vellumix
