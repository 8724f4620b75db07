// The vellumix executables: each hands the command line to the program's
// entry and ends with its exit code.  Everything else lives in
// vellumix/startup/startup.h.  SIGINT and SIGTERM are taken before anything else
// starts (stopsignals.h).
//
// This file makes two executables (vellumix/CMakeLists.txt):
//   vellumix       (VELLUMIX_BATCH) every part but the window: answers the
//                  version, the help and the -A questions, prints and runs
//                  -A operations in its own process, and hands the window
//                  and a replayed test to vellumix-full before doing
//                  anything else (lightstart.h);
//   vellumix-full  every part, and the window in a build with one.
#if defined(__SANITIZE_ADDRESS__)
#define VELLUMIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUMIX_SANITIZED 1
#endif
#endif
#ifndef VELLUMIX_SANITIZED
#define VELLUMIX_SANITIZED 0
#endif

#if VELLUMIX_BATCH
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vellumix/output/report.h"
#include "vellumix/services/heapreserve.h"
#include "vellumix/startup/lightstart.h"
#endif

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "vellumix/job/convertcache.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/runjob.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/services/font.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/startup/startup.h"
#include "vellumix/startup/stopsignals.h"
#ifdef VELLUMIX_HAVE_GUI
#include "vellumix/gui/frontend.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
#if VELLUMIX_BATCH
  // The version, the help and the -A questions are answered here with the
  // parts that need no print; prints and -A operations run here too.
  const vellumix::StartProgram program = vellumix::programFor(args, vellumix::processEnv());
  if (program == vellumix::StartProgram::Window) return vellumix::runProgram(vellumix::FullProgramName, argv);
  const bool prints = program == vellumix::StartProgram::Batch;
  if (prints) {
    // Grown a page at a time the heap of a whole print costs some twenty
    // thousand page faults: it is reserved at once, on huge pages where the
    // kernel allows (services/heapreserve.h).
    vellumix::reserveHeap(std::size_t{256} << 20);
    // Threads (the books are converted and checked on all cores) take from
    // that heap too: heaps of their own would be mapped and faulted in page
    // by page, and cost more than the shared heap's lock.  A limit the user
    // set wins.
    if (const char* t = std::getenv("GLIBC_TUNABLES");
        !std::getenv("MALLOC_ARENA_MAX") && !(t && std::strstr(t, "arena_max")))
      mallopt(M_ARENA_MAX, 1);
    // A print reads and drops files of megabytes (the log, the converted
    // books, the position files).  By default glibc maps each apart and hands
    // the freed top of the heap back to the system, to take it back page by
    // page for the next; the process ends with the job, so it keeps them.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
#else
  const bool prints = true;
#endif
  // A reprint knows its unchanged books and converted files by the digests
  // an earlier run kept, without reading them again.
  if (prints) vellumix::keepFileDigestsIn(vellumix::userCacheDir() / "vellumix" / "file-digests.txt");
  vellumix::watchStopSignals();
  int code = vellumix::exitcode::Failure;
  bool settled = false;
  try {
    vellumix::MainHooks hooks;
    // The parts built so far replace their stand-ins.
    hooks.parts = [] { return vellumix::withPrintJob(vellumix::withOutput()); };
#if VELLUMIX_BATCH
    // A question needs no print job.
    if (!prints) hooks.parts = [] { return vellumix::withReport(vellumix::withJob()); };
#endif
#ifdef VELLUMIX_HAVE_GUI
    hooks.window = vellumix::makeGtkFrontEnd();
#endif
    vellumix::MainResult result = vellumix::main(args, hooks);
    code = result.code;
    settled = result.settled;
  } catch (const std::exception& e) {
    std::cerr << "vellumix: " << vellumix::userMessage(e) << "\n";
  }
  // No thread may outlive the static data it uses.
  vellumix::endFontCache();
  // A batch run has said it already; any other run says it here.
  if (int sig = vellumix::stopSignal(); sig && code != vellumix::signalExitCode(sig)) {
    std::cerr << "vellumix: " << vellumix::stoppedMessage(sig) << "\n";
    code = vellumix::signalExitCode(sig);
  }
#if VELLUMIX_BATCH && !VELLUMIX_SANITIZED
  if (settled) {
    // A finished print has joined its threads and closed its files; what
    // the process still holds are caches (fonts, stylesheets, patterns,
    // digests already written), whose destructors would only give back
    // memory that the system takes back at once.  The streams are flushed
    // and the process ends without them.
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
    std::_Exit(code);
  }
#else
  (void)settled;
#endif
  return code;
}
