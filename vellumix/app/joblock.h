// The process-wide job lock: at most one print job runs in the process.
//
// The lock is one slot that holds the job that took it.  Jobs are started,
// and the lock taken and released, on the thread that starts jobs (the
// window's main thread or the batch run's main thread); the slot is atomic
// all the same, so that a check from another thread reads a whole value.
#pragma once

namespace vellumix {

class PrintJob;

// Stores `job` in the lock when it is free and answers true; otherwise
// answers false and changes nothing.  A null job is a programming error
// (std::invalid_argument).
bool lockme(const PrintJob* job);
// Empties the lock, whoever holds it.
void unlockme();
// Whether a job holds the lock.
bool isLocked();

}  // namespace vellumix
