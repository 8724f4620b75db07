// Helpers of the GUI tests: the toolkit's event loop, modal dialogs, widgets
// found by id and screenshots.  GUI tests link the shared main
// (guimain.cpp), which starts GTK or reports the test program as skipped
// when there is no display.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GObject GObject;
typedef struct _GtkWidget GtkWidget;

namespace guitesting {

// Whether GTK runs (a display could be opened).
bool displayAvailable();

// Handles every pending event, redraw and idle call.
void pump();

// What a modal dialog showed when answerNextDialog answered it.
struct DialogSeen {
  bool answered = false;
  std::string title;
  std::string text;       // a message dialog's primary text
  std::string secondary;  // and its secondary text
};

// Answers the next modal dialog that runs with `response`: a timer of the
// main loop watches for it (dialog.run() turns that loop) and emits the
// response once it is shown.  The returned record is filled then.  With a
// `screenshot` name the dialog is first rendered as screenshot() does.
std::shared_ptr<DialogSeen> answerNextDialog(int response, const std::string& screenshot = {});

// The widget with that buildable id at or below `root`, or null.
GtkWidget* findWidget(GtkWidget* root, std::string_view id);
// The widget whose accessible id is `id` at or below `root`, or null.
GtkWidget* findByAccessibleId(GtkWidget* root, std::string_view id);

// Renders the window (shown, and laid out and painted once more first) into
// "<build>/screenshots/<name>.png", tree views' column titles included, and
// returns the path.
std::filesystem::path screenshot(GtkWidget* window, const std::string& name);

// Writes a picture of one colour (0xRRGGBBAA), w x h pixels, as `type`
// ("png", "jpeg"), making its folder; false when it cannot be written.
bool writePicture(const std::filesystem::path& file, int w, int h, unsigned rgba, const char* type = "png");

// Collects the warnings and criticals the toolkit and its libraries log (any
// domain, from any thread) while it lives; they still reach stderr.  Only one
// lives at a time.
class ToolkitWarnings {
 public:
  ToolkitWarnings();
  ~ToolkitWarnings();
  ToolkitWarnings(const ToolkitWarnings&) = delete;
  ToolkitWarnings& operator=(const ToolkitWarnings&) = delete;
  // "<domain>-<CRITICAL|WARNING>: <message>", in order.
  std::vector<std::string> messages() const;
};

// Does to `w` what an assistive tool's "click" does over the accessibility
// bus: the first action of its accessible object, from the main loop as a
// message of its own.  False when it has none or would not take it
// (insensitive or hidden).
bool clickAccessibly(GtkWidget* w);

// Whether the process `pid` shows a window on this test's display.
bool showsWindow(long pid);

// Gives `window` the keyboard, as a user's click on it does: the window is
// presented and, once the display has given it the focus (or after a few
// seconds without a window manager that would), it is told it has it, so
// that moving the focus within it ends an edit as it does for a user.
void giveKeyboardTo(GtkWidget* window);
// Tells `window` that another window has the keyboard now.
void takeKeyboardFrom(GtkWidget* window);

// Selects page `index` of a notebook as an assistive tool selects a tab.
bool selectTabAccessibly(GtkWidget* notebook, int index);

// Selects, as an assistive tool does, the page of a notebook that holds
// `widget`; false when no page holds it or the tab would not take it.
bool showPageOfAccessibly(GtkWidget* notebook, GtkWidget* widget);

// A user's steps, done in order from the main loop, also while a step's
// click runs a dialog in a loop of its own.  A step answers false while
// what it needs is not there yet (it is tried again at the next turn) and
// true once it has done its part.
class UserSteps {
 public:
  explicit UserSteps(std::vector<std::function<bool()>> steps);
  ~UserSteps();
  UserSteps(const UserSteps&) = delete;
  UserSteps& operator=(const UserSteps&) = delete;
  // Turns the main loop until every step is done or `turns` turns of 20 ms
  // have passed without that; true when every step is done.
  bool run(int turns = 1500);
  // The steps done so far.
  std::size_t done() const { return at_; }

 private:
  static int tick(void* self);
  std::vector<std::function<bool()>> steps_;
  std::size_t at_ = 0;
  unsigned source_ = 0;
};

}  // namespace guitesting
