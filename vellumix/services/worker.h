// Worker threads whose end can be waited for without polling.
//
// `startWorker` starts a thread whose end is announced: a waiter registers
// with `whenWorkerEnds` a function that the worker calls as its last act, on
// its own thread.  The window waits for a print job's worker this way: its
// function wakes the main loop, which meanwhile sleeps until there is work,
// instead of looking at the thread again and again.  Code without a main
// loop simply joins the thread.
//
// All functions may be called from any thread.
#pragma once

#include <functional>
#include <thread>

namespace vellumix {

// Starts `body` on a new thread.  An exception that leaves `body` ends the
// program as for any thread: catch what the caller must see inside `body`.
std::thread startWorker(std::function<void()> body);

// Arranges for `onEnd` to be called once `body` of the worker `id` has
// returned: on the worker's thread when it is still running (the function
// replaces one registered before).  Answers false and arranges nothing when
// no worker of that id runs: it has ended already, or the thread was not
// started by startWorker.  `onEnd` must be quick and must not throw.
bool whenWorkerEnds(std::thread::id id, std::function<void()> onEnd);

}  // namespace vellumix
