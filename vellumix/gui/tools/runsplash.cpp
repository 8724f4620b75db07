// runsplash <splash.glade>: shows the splash window of that UI definition
// (its window "splash") until the program is ended.  The main window starts
// it while it builds itself and ends it once it shows; should the main
// program die first, the splash goes with it.
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;  // the parent has already gone
  const char* usage =
      "usage: runsplash <splash.glade>\n"
      "Shows the window \"splash\" of that UI definition until it is ended.\n";
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "runsplash: cannot open the display (DISPLAY or WAYLAND_DISPLAY is not set, or the "
                         "display does not answer)\n");
    return 1;
  }
  GError* err = nullptr;
  GtkBuilder* builder = gtk_builder_new();
  if (!gtk_builder_add_from_file(builder, argv[1], &err)) {
    std::fprintf(stderr, "runsplash: %s\n", err ? err->message : "cannot read the splash definition");
    return 1;
  }
  GObject* win = gtk_builder_get_object(builder, "splash");
  if (!win || !GTK_IS_WINDOW(win)) {
    std::fprintf(stderr, "runsplash: %s has no window \"splash\"\n", argv[1]);
    return 1;
  }
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(GTK_WIDGET(win));
  gtk_main();
  return 0;
}
