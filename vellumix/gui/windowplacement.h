// Saving and restoring where the application window and the preview window
// were (the decisions themselves are in windowlogic/windowgeometry.h).
//
// `WindowRestorer` places one window asynchronously: from an idle call when
// the window is realised, else when it is mapped.  A window that was not
// maximised is resized and moved onto its monitor at once; a maximised one
// is moved onto its monitor and maximised at the first configure event that
// finds it there, or after 250 ms.  The restorer frees itself once its
// callback has run.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "vellumix/windowlogic/windowgeometry.h"

typedef struct _GdkEventConfigure GdkEventConfigure;
typedef struct _GdkScreen GdkScreen;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef union _GdkEvent GdkEvent;

namespace vellumix {

class GtkViewModel;

// The geometry of a realised window; nothing when the window is missing,
// not realised or has no window-system window.
std::optional<WindowGeometry> geometryOfWindow(GtkWindow* window);

class WindowRestorer {
 public:
  // Starts the placement of `window` (see above); `onDone` runs from an idle
  // call when it has ended.  Without a window, `onDone` runs at once.
  static void run(GdkScreen* screen, GtkWindow* window, std::string name, WindowGeometry saved,
                  std::function<void()> onDone);

 private:
  WindowRestorer(GdkScreen* screen, GtkWindow* window, std::string name, WindowGeometry saved,
                 std::function<void()> onDone);
  ~WindowRestorer();
  void start();
  void place();
  void finish();
  static int onIdleStart(void* self);
  static int onMapped(GtkWidget*, GdkEvent*, void* self);
  static int onConfigure(GtkWidget*, GdkEventConfigure*, void* self);
  static int onTimeout(void* self);
  static int onIdleDone(void* self);

  GdkScreen* screen_;
  GtkWindow* dialog_;  // one reference held while placing
  std::string name_;
  WindowGeometry geom_;
  std::function<void()> onDone_;
  ScreenRect targetRect_;
  int targetIdx_ = 0;
  bool haveMonitor_ = false;
  unsigned long handlerId_ = 0;  // configure-event (or map-event) connection
  unsigned timeoutId_ = 0;
  bool finished_ = false;
};

// Stores the geometry of the application window ("vellumix") and of the
// preview window ("dlg_preview") in the user settings' [geometry]; a window
// that was never shown keeps its earlier keys.
void saveWindowGeometry(GtkViewModel& view);

// Puts both windows back once, after the application window is first shown:
// the preview only when the Show-PDF mode is "preview" (else it is hidden),
// one window after the other, then the application window is brought to the
// front three times.  `fitPreviewPage` runs when the preview has been placed.
void restoreWindowGeometry(GtkViewModel& view, std::function<void()> fitPreviewPage = {});

}  // namespace vellumix
