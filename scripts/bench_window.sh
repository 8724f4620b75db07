#!/usr/bin/env bash
# Benchmark, run by hand: the window's start against gtk3-widget-factory, a
# GTK 3 program of about the same size, in the same run.
#   shown        from the start of the process to the mapping of its first
#                top-level window (of its own process id; the splash screen
#                is another process and does not count)
#   first frame  to the program's first drawing into that window (X DAMAGE;
#                the window's own report of its mapping is not counted)
#   idle memory  the process's resident size SETTLE seconds after that frame
#   after print  vellumix only: the resident size SETTLE seconds after its
#                first print of the sample (RUT, JON) has shown in the
#                preview (a replayed click on "Print", `vellumix -t REC
#                --testwithgui`, into a fresh copy of the project each time)
# Both run under one private virtual display (Xvfb) and D-Bus session, with a
# private HOME, alternating, ROUNDS rounds after one unmeasured round each;
# the script prints the medians and the ratios (vellumix / widget factory);
# then PRINT_ROUNDS prints (default 3) and their median.
# vellumix opens the sample project: `vellumix -p TREE WEB`.
# gtk3-widget-factory is a peer program for comparison only; the script
# installs it (apt-get install gtk-3-examples) when it is missing.
#
# Usage: [PRINT_ROUNDS=n] scripts/bench_window.sh [BUILD_DIR] [ROUNDS] [SETTLE]   (default: build, 7, 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-7}
settle=${3:-3}
print_rounds=${PRINT_ROUNDS:-3}
exe=$build/bin/vellumix
[ -x "$exe" ] || { echo "bench_window: build vellumix first ($exe)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "bench_window: Xvfb is not installed" >&2; exit 1; }
if ! command -v gtk3-widget-factory >/dev/null; then
  apt-get install -y gtk-3-examples >/dev/null || { echo "bench_window: cannot install gtk-3-examples" >&2; exit 1; }
fi
peer=$(command -v gtk3-widget-factory)

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The watcher: starts the program, waits for a top-level window of its
# process to be mapped and drawn into (and, with WAIT_TITLE set, for a
# shown window of its process whose title holds that text), waits SETTLE
# seconds, reads the resident size and ends the program.  Prints
# "<map ms> <frame ms> <rss KiB>".
cat > "$work/firstframe.c" <<'C'
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static long window_pid(Display* d, Window w) {
  Atom prop = XInternAtom(d, "_NET_WM_PID", False), type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success && data) {
    if (n == 1 && format == 32) pid = *(long*)data;
    XFree(data);
  }
  return pid;
}

/* Whether a shown window of `pid` has a title holding `text`. */
static int titled_window(Display* d, long pid, const char* text) {
  Window root, parent, *kids = NULL;
  unsigned int n = 0;
  int found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    char* name = NULL;
    if (window_pid(d, kids[i]) != pid || !XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    if (XFetchName(d, kids[i], &name) && name) {
      found = strstr(name, text) != NULL;
      XFree(name);
    }
  }
  if (kids) XFree(kids);
  return found;
}

static long rss_kib(pid_t pid) {
  char path[64], line[256];
  long kib = -1;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0) kib = strtol(line + 6, NULL, 10);
  fclose(f);
  return kib;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const double settle = atof(argv[1]);
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  int dmg_event, dmg_error;
  if (!XDamageQueryExtension(d, &dmg_event, &dmg_error)) return 2;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  const double t0 = now_ms();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  double mapped = -1, frame = -1;
  Window win = 0;
  Damage damage = 0;
  int damages = 0;
  while (frame < 0) {
    if (!XPending(d)) {
      if (waitpid(child, NULL, WNOHANG) == child) return 3;
      usleep(1000);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && !win && !e.xmap.override_redirect && window_pid(d, e.xmap.window) == child) {
      mapped = now_ms() - t0;
      win = e.xmap.window;
      damage = XDamageCreate(d, win, XDamageReportNonEmpty);
    } else if (win && e.type == dmg_event + XDamageNotify && ((XDamageNotifyEvent*)&e)->drawable == win) {
      /* The first report is the mapping itself; the next is the program's
         first drawing. */
      if (++damages == 2) frame = now_ms() - t0;
      XDamageSubtract(d, damage, None, None);
    }
  }
  const char* title = getenv("WAIT_TITLE");
  if (title && *title) {
    /* Given up after ten minutes. */
    for (int i = 0; !titled_window(d, child, title); ++i) {
      if (i > 6000 || waitpid(child, NULL, WNOHANG) == child) return 3;
      usleep(100000);
    }
  }
  usleep((useconds_t)(settle * 1e6));
  const long rss = rss_kib(child);
  kill(child, SIGTERM);
  for (int i = 0; i < 50 && waitpid(child, NULL, WNOHANG) == 0; ++i) usleep(100000);
  kill(child, SIGKILL);
  waitpid(child, NULL, 0);
  printf("%.0f %.0f %ld\n", mapped, frame, rss);
  return 0;
}
C
cc -O2 -o "$work/firstframe" "$work/firstframe.c" -lX11 -lXdamage

cp -r "$root/data/sample/projects" "$work/projects"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory GDK_BACKEND=x11 NO_AT_BRIDGE=1

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "bench_window: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")"

# One measured start: appends "<map> <frame> <rss>" to $work/<name>.
measure() {
  local name=$1
  shift
  dbus-run-session -- "$work/firstframe" "$settle" "$@" 2>/dev/null >>"$work/$name" ||
    { echo "bench_window: $name did not show a window" >&2; exit 1; }
}
vx=("$exe" -p "$work/projects" WEB)
measure warm "${vx[@]}"
measure warm "$peer"
for ((r = 0; r < rounds; r++)); do
  measure vellumix "${vx[@]}"
  measure factory "$peer"
done

# The prints: a click on "Print" replayed in a window that stays open; each
# into a fresh copy of the project, so that every one is a first print.
mkdir -p "$work/print-click"
echo '{"events": [["b_print", "signal", "clicked"]]}' >"$work/print-click/events.json"
for ((r = 0; r < print_rounds; r++)); do
  rm -rf "$work/printprojects"
  cp -r "$root/data/sample/projects" "$work/printprojects"
  WAIT_TITLE=.pdf measure printed "$exe" -t "$work/print-click" --testwithgui -p "$work/printprojects" WEB
done

python3 - "$work/vellumix" "$work/factory" "$rounds" "$work/printed" "$print_rounds" <<'PY'
import statistics, sys
def load(path):
    rows = [list(map(float, l.split())) for l in open(path) if l.strip()]
    return [statistics.median(col) for col in zip(*rows)]
vx, wf = load(sys.argv[1]), load(sys.argv[2])
print(f"{'program':22s} {'shown':>9s} {'first frame':>12s} {'idle RSS':>10s}   (medians of {sys.argv[3]} rounds)")
print(f"{'vellumix -p TREE WEB':22s} {vx[0]:7.0f}ms {vx[1]:10.0f}ms {vx[2] / 1024:7.1f}MiB")
print(f"{'gtk3-widget-factory':22s} {wf[0]:7.0f}ms {wf[1]:10.0f}ms {wf[2] / 1024:7.1f}MiB")
print(f"{'ratio':22s} {vx[0] / wf[0]:8.2f}x {vx[1] / wf[1]:11.2f}x {vx[2] / wf[2]:9.2f}x")
if int(sys.argv[5]) > 0:
    pr = load(sys.argv[4])
    print(f"vellumix after one print and its preview: {pr[2] / 1024:.1f}MiB   (median of {sys.argv[5]} prints)")
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
