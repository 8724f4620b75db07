// Print-service plug-ins of the window, and the currency table they share.
//
// A plug-in adds a page to the notebook `nbk_printers` of the Printers tab
// and answers the signals of its own widgets.  The registry `printerlist`
// maps a plug-in's key to its factory and the id of its tab label
// ("l_pr_" and the key).  The program ships no plug-in, so the registry is
// empty unless code registers one (tests register a fake).  `init_printers`
// makes one object per entry, in registry order, for each window built;
// nothing is kept between windows.
//
// The registry is filled before a window is built and read by the GUI
// thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markweft/orderedmap.h"

namespace vellumix {

class ViewModel;

// What a signal hands to its handler.  The toolkit's own objects are passed
// untyped here (this header must not see the toolkit): `emitter` is the
// emitting GObject, `params` the signal's arguments as an array of `nparams`
// GValues.  The window's code converts them (vellumix/gui/).
struct SignalCall {
  void* emitter = nullptr;
  std::string_view emitterId;  // the emitter's id in the UI definition, or empty
  std::string_view signal;
  const void* params = nullptr;
  unsigned nparams = 0;
};

// A handler: its return value is the signal's result (for event signals,
// true stops the event).
using SignalHandler = std::function<bool(const SignalCall&)>;

// A print-service plug-in.
class PrinterPlugin {
 public:
  virtual ~PrinterPlugin() = default;
  // Called each time its page is shown on the Printers tab.
  virtual void prepare() = 0;
  // Its handlers by the method names the UI definition uses.
  virtual std::map<std::string, SignalHandler, std::less<>> handlers() = 0;
};

// A registry entry.
struct PrinterEntry {
  std::function<std::unique_ptr<PrinterPlugin>(ViewModel&)> make;
  std::string labelId;  // "l_pr_" and the key
};

// The registry, plug-in key to entry, in registration order.
markweft::OrderedMap<std::string, PrinterEntry>& printerlist();
// Registers a plug-in under `key` (replacing one of that key).
void registerPrinter(const std::string& key, std::function<std::unique_ptr<PrinterPlugin>(ViewModel&)> make);
// Forgets a registered plug-in (tests).
void unregisterPrinter(std::string_view key);

// A plug-in that could not be made.
struct PrinterFailure {
  std::string key;
  std::string message;
};

// The plug-in objects, key to object in registry order.
using Printers = markweft::OrderedMap<std::string, std::shared_ptr<PrinterPlugin>>;

// Makes one object per registry entry with `view`.  A plug-in whose factory
// fails (or gives nothing) is left out and reported in `failures`, so the
// window still opens without it.
Printers init_printers(ViewModel& view, std::vector<PrinterFailure>* failures = nullptr);

// The key of the registered plug-in whose tab label id is `labelId`.
std::optional<std::string> printer_from_label(std::string_view labelId);

// One row of the currency table: ISO 4217 code and display symbol.
struct Currency {
  std::string_view code;
  std::string_view symbol;
};
// The 107 currencies, in alphabetical order of their codes.
extern const Currency allcurrencies[107];
// The symbol of a code, or no value.
std::optional<std::string_view> currencySymbol(std::string_view code);

}  // namespace vellumix
