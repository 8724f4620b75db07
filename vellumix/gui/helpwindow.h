// A window that shows command-line help where there is no console.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace vellumix {

// A top-level window titled "VelluMix help" (580 by 740 pixels) with a
// scrolled, word-wrapping text view in a monospace font.  Closing it ends the
// main loop that print_message runs.  GUI thread only.
class HelpTextViewWindow {
 public:
  HelpTextViewWindow();
  ~HelpTextViewWindow();
  HelpTextViewWindow(const HelpTextViewWindow&) = delete;
  HelpTextViewWindow& operator=(const HelpTextViewWindow&) = delete;

  // Shows `message` and runs a main loop until the window is closed.
  void print_message(const std::string& message);
  // Shows `message` without waiting (tests, and print_message itself).
  void show(const std::string& message);
  GtkWidget* window() const { return window_; }
  // The text the view shows.
  std::string text() const;

 private:
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  bool looping_ = false;
};

}  // namespace vellumix
