/*
 * Keeps one process-wide table of plug-in factories, builds a fresh set of plug-in objects from it
 * on request, and looks up currency symbols in a constant table. Registering stores a factory and
 * a label id under a key; init_printers walks the table and calls the factories, and
 * printer_from_label walks it to turn a label id back into a key. Nothing here locks the table, so
 * changes to it must not overlap with a walk. The currency lookup shares no state with the
 * plug-ins and relies on the row order of its own table.
 */
#include "vellumix/windowlogic/printers.h"

#include <algorithm>
#include <exception>

#include "markweft/logging.h"

namespace vellumix {

// A function-local static is built on the first call, so code that registers during static
// initialisation elsewhere still finds a constructed table.
markweft::OrderedMap<std::string, PrinterEntry>& printerlist() {
  static markweft::OrderedMap<std::string, PrinterEntry> registry;
  return registry;
}

void registerPrinter(const std::string& key, std::function<std::unique_ptr<PrinterPlugin>(ViewModel&)> make) {
  printerlist()[key] = PrinterEntry{std::move(make), "l_pr_" + key};
}

void unregisterPrinter(std::string_view key) { printerlist().erase(std::string(key)); }

Printers init_printers(ViewModel& view, std::vector<PrinterFailure>* failures) {
  Printers out;
  // A factory must not register or unregister plug-ins, because that would change the table during
  // this walk.
  for (const auto& [key, entry] : printerlist()) {
    std::string why;
    try {
      // A null plug-in falls through to the message below. An entry with an empty function throws
      // std::bad_function_call, which the handler reports like a factory's own exception.
      if (auto plugin = entry.make(view)) {
        out[key] = std::shared_ptr<PrinterPlugin>(std::move(plugin));
        continue;
      }
      why = "the plug-in made nothing";
    } catch (const std::exception& e) {
      why = e.what();
    }
    MW_ERROR(markweft::getLogger("vellumix.printers"), "Print-service plug-in " + key + " could not be loaded: " + why);
    if (failures) failures->push_back({key, why});
  }
  return out;
}

std::optional<std::string> printer_from_label(std::string_view labelId) {
  for (const auto& [key, entry] : printerlist())
    if (entry.labelId == labelId) return key;
  return std::nullopt;
}

// Symbols are short display forms; dollar, pound and yen currencies are told
// apart by a prefix where a plain sign would be ambiguous.
const Currency allcurrencies[107] = {
    {"AFN", "؋"},
    {"AMD", "֏"},
    {"AOA", "Kz"},
    {"ARS", "$"},
    {"AUD", "A$"},
    {"AZN", "₼"},
    {"BAM", "KM"},
    {"BBD", "$"},
    {"BDT", "৳"},
    {"BMD", "$"},
    {"BND", "$"},
    {"BOB", "Bs"},
    {"BRL", "R$"},
    {"BSD", "$"},
    {"BWP", "P"},
    {"BZD", "$"},
    {"CAD", "CA$"},
    {"CLP", "$"},
    {"CNY", "CN¥"},
    {"COP", "$"},
    {"CRC", "₡"},
    {"CUC", "$"},
    {"CUP", "$"},
    {"CZK", "Kč"},
    {"DKK", "kr"},
    {"DOP", "$"},
    {"EGP", "E£"},
    {"ESP", "₧"},
    {"EUR", "€"},
    {"FJD", "$"},
    {"FKP", "FK£"},
    {"GBP", "£"},
    {"GEL", "₾"},
    {"GHS", "GH₵"},
    {"GIP", "GI£"},
    {"GNF", "FG"},
    {"GTQ", "Q"},
    {"GYD", "$"},
    {"HKD", "HK$"},
    {"HNL", "L"},
    {"HRK", "kn"},
    {"HUF", "Ft"},
    {"IDR", "Rp"},
    {"ILS", "₪"},
    {"INR", "₹"},
    {"ISK", "kr"},
    {"JMD", "$"},
    {"JPY", "JP¥"},
    {"KGS", "\u20C0"},
    {"KHR", "៛"},
    {"KMF", "CF"},
    {"KPW", "KP₩"},
    {"KRW", "₩"},
    {"KYD", "$"},
    {"KZT", "₸"},
    {"LAK", "₭"},
    {"LBP", "L£"},
    {"LKR", "Rs"},
    {"LRD", "$"},
    {"LTL", "Lt"},
    {"LVL", "Ls"},
    {"MGA", "Ar"},
    {"MMK", "K"},
    {"MNT", "₮"},
    {"MUR", "Rs"},
    {"MXN", "MX$"},
    {"MYR", "RM"},
    {"NAD", "$"},
    {"NGN", "₦"},
    {"NIO", "C$"},
    {"NOK", "kr"},
    {"NPR", "Rs"},
    {"NZD", "NZ$"},
    {"PHP", "₱"},
    {"PKR", "Rs"},
    {"PLN", "zł"},
    {"PYG", "₲"},
    {"RON", "lei"},
    {"RUB", "₽"},
    {"RWF", "RF"},
    {"SAR", "\u20C1"},
    {"SBD", "$"},
    {"SEK", "kr"},
    {"SGD", "$"},
    {"SHP", "SH£"},
    {"SRD", "$"},
    {"SSP", "SS£"},
    {"STN", "Db"},
    {"SYP", "S£"},
    {"THB", "฿"},
    {"TOP", "T$"},
    {"TRY", "₺"},
    {"TTD", "$"},
    {"TWD", "NT$"},
    {"UAH", "₴"},
    {"USD", "US$"},
    {"UYU", "$"},
    {"VEF", "Bs.F"},
    {"VND", "₫"},
    {"XAF", "FCFA"},
    {"XCD", "EC$"},
    {"XCG", "Cg."},
    {"XOF", "F\u202FCFA"},
    {"XPF", "CFPF"},
    {"XXX", "¤"},
    {"ZAR", "R"},
    {"ZMW", "ZK"},
};

std::optional<std::string_view> currencySymbol(std::string_view code) {
  // The binary search needs the rows in ascending code order, so a new row goes in its sorted
  // place and the array size changes here and in the header.
  auto it = std::lower_bound(std::begin(allcurrencies), std::end(allcurrencies), code,
                             [](const Currency& c, std::string_view k) { return c.code < k; });
  // The search yields the first row not less than the code, which need not match: "ABC" lands on
  // "AFN". A code after "ZMW" gives the end, which must not be dereferenced.
  if (it == std::end(allcurrencies) || it->code != code) return std::nullopt;
  return it->symbol;
}

}  // namespace vellumix
