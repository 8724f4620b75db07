// The main of every GUI test: starts GTK on the display it is given.  Without
// a display the program says in one line that it is skipped (exit code 77,
// which ctest shows as skipped), unless VELLUMIX_REQUIRE_DISPLAY is set
// (./test.sh, CI): then that is a failure.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    if (std::getenv("VELLUMIX_REQUIRE_DISPLAY")) {
      std::fprintf(stderr, "FAILED: no display for the GUI tests (run them through scripts/gui_test.sh)\n");
      return 1;
    }
    std::printf("SKIPPED: no display (the GUI tests run on a virtual display under ./test.sh)\n");
    return 77;
  }
  return RUN_ALL_TESTS();
}
