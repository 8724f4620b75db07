// Small helpers of the GTK front end.
#pragma once

#include <string>

typedef struct _GtkTextBuffer GtkTextBuffer;

namespace vellumix {

struct EditorText;

// Whether a display can be opened (initialises GTK when it can).
bool guiAvailable();

// Puts an edit of a text buffer's text (`before` → `edited.text`) into the
// buffer as one user action, so one undo step, replacing only the part that
// changed; then the cursor goes to `edited.cursor` (with `cursorAlways`
// false, only when the text changed).  True when the text changed.
bool applyBufferEdit(GtkTextBuffer* b, const std::u32string& before, const EditorText& edited, bool cursorAlways);

// Hands the heaps' free pages back to the system (returnFreeHeap) once the
// main loop is idle, after the drawing that is due.  After the first frame
// and after a print: what start-up and the print's workers freed stays with
// the process otherwise.
void returnFreeHeapWhenIdle();

// Sets a flag for the life of a scope and puts its old value back.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = old_; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace vellumix
