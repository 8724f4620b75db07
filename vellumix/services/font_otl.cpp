// The OpenType feature and language tables that turn what a font's GSUB and
// GPOS tables hold into what the font-feature dialog offers.
//
// The language rows map ISO 639 codes to language-system tags of the
// OpenType language-system registry, one tag per code.  They were taken once
// from HarfBuzz's registry table (keeping only codes the registry names) with
// a few rows set by hand where a code belongs to several language systems
// (hy, chp, crj, dv, tpi, bi).
#include <algorithm>

#include "markweft/ustring.h"
#include "vellumix/services/font.h"

namespace vellumix {

namespace {

// The fields point at string literals, which live for the whole run, so the tables own nothing.
// The functions below copy the text into std::string before handing it out; comparing two keys as
// they stand here would compare addresses, not letters. In featNameRows the key is a feature tag,
// in langRows a language code.
struct Row {
  const char* key;
  const char* value;
};

// OTFeatNames reads the rows in this order, which is not strict byte order: c2pc and c2sc follow
// cswh, and jp04 follows jp90, so the array cannot be searched by halving. No tag here also stands
// in internalFeatRows; keep it so, or a feature would be both named for display and listed as
// internal. Numbered features such as ss01 and cv01 have no row, so a lookup for one finds nothing
// and the caller has to bring its own label.
const Row featNameRows[] = {
    {"aalt", "All Alternates"}, {"afrc", "Alternative Fractions"}, {"case", "Case-Sensitive Forms"},
    {"cpct", "Centred CJK Punctuation"}, {"cpsp", "Capital Spacing"}, {"cswh", "Contextual Swash"},
    {"c2pc", "Petite Capitals From Capitals"}, {"c2sc", "Small Capitals From Capitals"},
    {"dlig", "Discretionary Ligatures"}, {"dtls", "Dotless Forms"}, {"expt", "Expert Forms"},
    {"frac", "Fractional forms"}, {"halt", "Alternate Half Widths"}, {"hist", "Historical Forms"},
    {"hkna", "Horizontal Kana Alternates"}, {"hlig", "Historical Ligatures"},
    {"hojo", "Hojo Kanji Forms"}, {"ital", "Italics"}, {"jalt", "Justification Alternates"},
    {"jp78", "JIS78 Forms"}, {"jp83", "JIS83 Forms"}, {"jp90", "JIS90 Forms"},
    {"jp04", "JIS2004 Forms"}, {"kern", "Kerning"}, {"lnum", "Lining Figures"},
    {"mgrk", "Mathematical Greek"}, {"nalt", "Alternate Annotation Forms"},
    {"nlck", "NLC Kanji Forms"}, {"onum", "Oldstyle Figures"}, {"ordn", "Ordinals"},
    {"ornm", "Ornaments"}, {"palt", "Propotionarl Alternate Widths"}, {"pcap", "Petite Capitals"},
    {"pkna", "Proportional Kana"}, {"pnum", "Proportional Figures"}, {"pwid", "Proportional Widths"},
    {"qwid", "Quarter Widths"}, {"ruby", "Ruby Notation Forms"},
    {"rvrn", "Required Variation Alternates"}, {"salt", "Stylistic Alternates"},
    {"sinf", "Scientific Inferiors"}, {"size", "Optical Size"}, {"smcp", "Small Caps"},
    {"smpl", "Simplified Forms"}, {"ssty", "Math Script Style Alternates"},
    {"stch", "Stretching Glyph Decomposition"}, {"subs", "Subscript"}, {"sups", "Superscript"},
    {"swsh", "Swash"}, {"titl", "Titling"}, {"tjmo", "Trailing Jamo Forms"},
    {"tnam", "Traditional Name Forms"}, {"tnum", "Tabular Figures"}, {"trad", "Traditional Forms"},
    {"twid", "Third Widths"}, {"unic", "Unicase"}, {"valt", "Alternate Vertical Metrics"},
    {"vchw", "Vertical Contextual Half-width Spacing"}, {"vhal", "Alternate Vertical Half Metrics"},
    {"vkna", "Vertical Kana Alternates"}, {"vkrn", "Vertical Kerning"},
    {"vpal", "Proportional Alternate Vertical Metrics"}, {"vrt2", "Vertical Alternates and Rotation"},
    {"vrtr", "Vertical Alternates for Rotation"}, {"zero", "Slashed Zero"},
};

// None of these tags has a display name in featNameRows. Many are features that a shaping engine
// applies by itself while it forms the text: init, medi and fina pick the joining forms of Arabic
// letters, mark and mkmk place accents, and ccmp composes or splits glyphs. Others, such as liga
// and calt, are commonly on without being asked for. The order of the rows has no effect, since
// OTInternalFeats puts them in a set, and a repeated tag would collapse into one entry.
const char* const internalFeatRows[] = {
    "abvf", "abvm", "abvs", "akhn", "blwf", "blwm", "blws", "calt", "ccmp", "cfar", "chws", "cjct",
    "clig", "curs", "dist", "dnom", "falt", "fin2", "fin3", "fina", "flac", "fwid", "half", "haln",
    "hngl", "hwid", "init", "isol", "lfbd", "liga", "locl", "ltra", "ltrm", "mark", "med2", "medi",
    "mkmk", "mset", "nukt", "numr", "opbd", "pref", "pres", "pstf", "psts", "rand", "rclt", "rlig",
    "rphf", "rtbd", "rtla", "rtlm", "vatu", "vjmo",
};

// The relation is many to one: a code leads to one tag, but a tag can serve many codes, as sw, swc
// and swh all give SWK. Related codes can also part ways: zh gives ZHS, yue gives ZHH and lzh
// gives ZHT. To change a mapping, edit the row that exists rather than add a second one for the
// same code. Tags are written without padding, except HO and WA, whose trailing space is stripped
// in OTToLangs.
const Row langRows[] = {
    {"aa", "AFR"}, {"aae", "SQI"}, {"aao", "ARA"}, {"aat", "SQI"}, {"ab", "ABK"}, {"abh", "ARA"},
    {"abq", "ABA"}, {"abs", "CPP"}, {"abv", "ARA"}, {"acf", "FAN"}, {"acm", "ARA"}, {"acq", "ARA"},
    {"acw", "ARA"}, {"acx", "ARA"}, {"acy", "ARA"}, {"ada", "DNG"}, {"adf", "ARA"}, {"aeb", "ARA"},
    {"aec", "ARA"}, {"af", "AFK"}, {"afb", "ARA"}, {"afs", "CPP"}, {"agu", "MYN"}, {"ahg", "AGW"},
    {"aht", "ATH"}, {"aig", "CPP"}, {"aii", "SWA"}, {"aiw", "ARI"}, {"ajp", "ARA"}, {"ak", "AKA"},
    {"aln", "SQI"}, {"als", "SQI"}, {"alt", "ALT"}, {"am", "AMH"}, {"amf", "HBN"}, {"amw", "SYR"},
    {"an", "ARG"}, {"aoa", "CPP"}, {"apc", "ARA"}, {"apd", "ARA"}, {"apj", "ATH"}, {"apk", "ATH"},
    {"apl", "ATH"}, {"apm", "ATH"}, {"apw", "ATH"}, {"ar", "ARA"}, {"arb", "ARA"}, {"arn", "MAP"},
    {"arq", "ARA"}, {"ars", "ARA"}, {"ary", "MOR"}, {"arz", "ARA"}, {"as", "ASM"}, {"atj", "RCR"},
    {"atv", "ALT"}, {"auj", "BBR"}, {"auz", "ARA"}, {"av", "AVR"}, {"avl", "ARA"}, {"ay", "AYM"},
    {"ayc", "AYM"}, {"ayh", "ARA"}, {"ayl", "ARA"}, {"ayn", "ARA"}, {"ayp", "ARA"}, {"ayr", "AYM"},
    {"az", "AZE"}, {"azd", "NAH"}, {"azj", "AZE"}, {"azn", "NAH"}, {"azz", "NAH"}, {"ba", "BSH"},
    {"bah", "CPP"}, {"bal", "BLI"}, {"bbj", "BML"}, {"bbp", "BAD0"}, {"bcc", "BLI"}, {"bci", "BAU"},
    {"bcl", "BIK"}, {"bcq", "BCH"}, {"bcr", "ATH"}, {"be", "BEL"}, {"bea", "ATH"}, {"beb", "BTI"},
    {"bew", "CPP"}, {"bfl", "BAD0"}, {"bfq", "BAD"}, {"bft", "BLT"}, {"bfu", "LAH"}, {"bfy", "BAG"},
    {"bg", "BGR"}, {"bgn", "BLI"}, {"bgp", "BLI"}, {"bgr", "QIN"}, {"bhb", "BHI"}, {"bhi", "BHI"},
    {"bhr", "MLG"}, {"bi", "CPP"}, {"bik", "BIK"}, {"bin", "EDO"}, {"biu", "QIN"}, {"bjn", "MLY"},
    {"bjo", "BAD0"}, {"bjs", "CPP"}, {"bjt", "BLN"}, {"bko", "BML"}, {"bla", "BKF"}, {"ble", "BLN"},
    {"bln", "BIK"}, {"bm", "BMB"}, {"bmm", "MLG"}, {"bn", "BEN"}, {"bo", "TIB"}, {"bpd", "BAD0"},
    {"bpl", "CPP"}, {"bpq", "CPP"}, {"bqi", "LRC"}, {"bqk", "BAD0"}, {"br", "BRE"}, {"bra", "BRI"},
    {"brc", "CPP"}, {"bs", "BOS"}, {"btj", "MLY"}, {"bto", "BIK"}, {"bum", "BTI"}, {"bve", "MLY"},
    {"bvu", "MLY"}, {"bwe", "KRN"}, {"bxk", "LUH"}, {"bxo", "CPP"}, {"bxp", "BTI"}, {"bxr", "RBU"},
    {"byn", "BIL"}, {"bzc", "MLG"}, {"bzj", "CPP"}, {"bzk", "CPP"}, {"ca", "CAT"}, {"caa", "MYN"},
    {"cac", "MYN"}, {"caf", "CRR"}, {"cbl", "QIN"}, {"ccl", "CPP"}, {"ccm", "CPP"}, {"cco", "CCHN"},
    {"cdo", "ZHS"}, {"ce", "CHE"}, {"cek", "QIN"}, {"cey", "QIN"}, {"cfm", "HAL"}, {"ch", "CHA"},
    {"chf", "MYN"}, {"chj", "CCHN"}, {"chk", "CHK0"}, {"chm", "HMA"}, {"chn", "CPP"}, {"chp", "ATH"},
    {"chq", "CCHN"}, {"chz", "CCHN"}, {"ciw", "OJB"}, {"cjy", "ZHS"}, {"ckb", "KUR"}, {"ckn", "QIN"},
    {"cks", "CPP"}, {"ckt", "CHK"}, {"ckz", "MYN"}, {"clc", "ATH"}, {"cld", "SYR"}, {"cle", "CCHN"},
    {"clj", "QIN"}, {"clt", "QIN"}, {"cmn", "ZHS"}, {"cmr", "QIN"}, {"cnb", "QIN"}, {"cnh", "QIN"},
    {"cnk", "QIN"}, {"cnl", "CCHN"}, {"cnp", "ZHS"}, {"cnr", "SRB"}, {"cnt", "CCHN"}, {"cnu", "BBR"},
    {"cnw", "QIN"}, {"co", "COS"}, {"coa", "MLY"}, {"cob", "MYN"}, {"coq", "ATH"}, {"cpa", "CCHN"},
    {"cpi", "CPP"}, {"cpx", "ZHS"}, {"cqd", "HMN"}, {"cr", "CRE"}, {"crh", "CRT"}, {"cri", "CPP"},
    {"crj", "CRE"}, {"crk", "WCR"}, {"crl", "ECR"}, {"crm", "MCR"}, {"crs", "CPP"}, {"crx", "CRR"},
    {"cs", "CSY"}, {"csa", "CCHN"}, {"csh", "QIN"}, {"csj", "QIN"}, {"cso", "CCHN"}, {"csp", "ZHS"},
    {"csv", "QIN"}, {"csw", "NCR"}, {"csy", "QIN"}, {"ctc", "ATH"}, {"ctd", "QIN"}, {"cte", "CCHN"},
    {"cth", "QIN"}, {"ctl", "CCHN"}, {"cts", "BIK"}, {"ctu", "MYN"}, {"cu", "CSL"}, {"cuc", "CCHN"},
    {"cv", "CHU"}, {"cvn", "CCHN"}, {"cwd", "DCR"}, {"cy", "WEL"}, {"czh", "ZHS"}, {"czo", "ZHS"},
    {"czt", "QIN"}, {"da", "DAN"}, {"dao", "QIN"}, {"dcr", "CPP"}, {"de", "DEU"}, {"den", "SLA"},
    {"dep", "CPP"}, {"dgr", "ATH"}, {"dhd", "MAW"}, {"dib", "DNK"}, {"dik", "DNK"}, {"din", "DNK"},
    {"dip", "DNK"}, {"diw", "DNK"}, {"dje", "DJR"}, {"djk", "CPP"}, {"djr", "DJR0"}, {"dks", "DNK"},
    {"dng", "DUN"}, {"doi", "DGR"}, {"dsb", "LSB"}, {"dty", "NEP"}, {"dup", "MLY"}, {"dv", "DHV"},
    {"dwk", "KUI"}, {"dwu", "DUJ"}, {"dwy", "DUJ"}, {"dyu", "JUL"}, {"dz", "DZN"}, {"ee", "EWE"},
    {"ekk", "ETI"}, {"eky", "KRN"}, {"el", "ELL"}, {"emy", "MYN"}, {"en", "ENG"}, {"enb", "KAL"},
    {"enf", "FNE"}, {"enh", "TNE"}, {"eo", "NTO"}, {"es", "ESP"}, {"esg", "GON"}, {"esi", "IPK"},
    {"esk", "IPK"}, {"et", "ETI"}, {"eto", "BTI"}, {"eu", "EUQ"}, {"eve", "EVN"}, {"evn", "EVK"},
    {"ewo", "BTI"}, {"eyo", "KAL"}, {"fa", "FAR"}, {"fab", "CPP"}, {"fan", "FAN0"}, {"fbl", "BIK"},
    {"ff", "FUL"}, {"ffm", "FUL"}, {"fi", "FIN"}, {"fil", "PIL"}, {"fj", "FJI"}, {"fng", "CPP"},
    {"fo", "FOS"}, {"fpe", "CPP"}, {"fr", "FRA"}, {"fub", "FUL"}, {"fuc", "FUL"}, {"fue", "FUL"},
    {"fuf", "FTA"}, {"fuh", "FUL"}, {"fui", "FUL"}, {"fuq", "FUL"}, {"fur", "FRL"}, {"fy", "FRI"},
    {"ga", "IRI"}, {"gaa", "GAD"}, {"gac", "CPP"}, {"gan", "ZHS"}, {"gax", "ORO"}, {"gaz", "ORO"},
    {"gbm", "GAW"}, {"gce", "ATH"}, {"gcf", "CPP"}, {"gcl", "CPP"}, {"gcr", "CPP"}, {"gd", "GAE"},
    {"gda", "RAJ"}, {"gha", "BBR"}, {"ghk", "KRN"}, {"gho", "BBR"}, {"gib", "CPP"}, {"gil", "GIL0"},
    {"gju", "RAJ"}, {"gl", "GAL"}, {"gld", "NAN"}, {"gn", "GUA"}, {"gnb", "QIN"}, {"gno", "GON"},
    {"gnw", "GUA"}, {"gom", "KOK"}, {"gon", "GON"}, {"goq", "CPP"}, {"gox", "BAD0"}, {"gpe", "CPP"},
    {"grr", "BBR"}, {"grt", "GRO"}, {"gru", "SOG"}, {"gsw", "ALS"}, {"gu", "GUJ"}, {"gug", "GUA"},
    {"gui", "GUA"}, {"guk", "GMZ"}, {"gul", "CPP"}, {"gun", "GUA"}, {"gv", "MNX"}, {"gwi", "ATH"},
    {"gyn", "CPP"}, {"ha", "HAU"}, {"haa", "ATH"}, {"hae", "ORO"}, {"hai", "HAI0"}, {"hak", "ZHS"},
    {"har", "HRI"}, {"hax", "HAI0"}, {"hca", "CPP"}, {"hdn", "HAI0"}, {"he", "IWR"}, {"hea", "HMN"},
    {"hi", "HIN"}, {"hji", "MLY"}, {"hlt", "QIN"}, {"hma", "HMN"}, {"hmc", "HMN"}, {"hme", "HMN"},
    {"hmg", "HMN"}, {"hmh", "HMN"}, {"hmi", "HMN"}, {"hmj", "HMN"}, {"hml", "HMN"}, {"hmm", "HMN"},
    {"hmn", "HMN"}, {"hmp", "HMN"}, {"hmq", "HMN"}, {"hmr", "QIN"}, {"hms", "HMN"}, {"hmw", "HMN"},
    {"hmy", "HMN"}, {"hnd", "HND"}, {"hne", "CHH"}, {"hnj", "HMN"}, {"hno", "HND"}, {"ho", "HMO"},
    {"hoc", "HO "}, {"hoi", "ATH"}, {"hoj", "HAR"}, {"hr", "HRV"}, {"hra", "QIN"}, {"hrm", "HMN"},
    {"hsb", "USB"}, {"hsn", "ZHS"}, {"ht", "HAI"}, {"hu", "HUN"}, {"huj", "HMN"}, {"hup", "ATH"},
    {"hus", "MYN"}, {"hwc", "CPP"}, {"hy", "HYE"}, {"hyw", "HYE"}, {"hz", "HER"}, {"ia", "INA"},
    {"iby", "IJO"}, {"icr", "CPP"}, {"id", "IND"}, {"ida", "LUH"}, {"idb", "CPP"}, {"ie", "ILE"},
    {"ig", "IBO"}, {"igb", "EBI"}, {"ihb", "CPP"}, {"ii", "YIM"}, {"ijc", "IJO"}, {"ije", "IJO"},
    {"ijn", "IJO"}, {"ijs", "IJO"}, {"ik", "IPK"}, {"ike", "INU"}, {"ikt", "INU"}, {"ing", "ATH"},
    {"inh", "ING"}, {"io", "IDO"}, {"is", "ISL"}, {"it", "ITA"}, {"itz", "MYN"}, {"iu", "INU"},
    {"ixl", "MYN"}, {"ja", "JAN"}, {"jac", "MYN"}, {"jak", "MLY"}, {"jax", "MLY"}, {"jbe", "BBR"},
    {"jbn", "BBR"}, {"jgo", "BML"}, {"jkm", "KRN"}, {"jkp", "KRN"}, {"jv", "JAV"}, {"jvd", "CPP"},
    {"ka", "KAT"}, {"kaa", "KRK"}, {"kab", "KAB0"}, {"kam", "KMB"}, {"kbd", "KAB"}, {"kby", "KNR"},
    {"kca", "KHK"}, {"kcn", "CPP"}, {"kdr", "KRM"}, {"kdt", "KUY"}, {"kex", "KKN"}, {"kfa", "KOD"},
    {"kfr", "KAC"}, {"kfx", "KUL"}, {"kfy", "KMN"}, {"kg", "KON0"}, {"kha", "KSI"}, {"khb", "XBD"},
    {"khk", "MNG"}, {"ki", "KIK"}, {"kj", "KUA"}, {"kjb", "MYN"}, {"kjh", "KHA"}, {"kjt", "KRN"},
    {"kk", "KAZ"}, {"kkz", "ATH"}, {"kl", "GRN"}, {"kln", "KAL"}, {"km", "KHM"}, {"kmb", "MBN"},
    {"kmr", "KUR"}, {"kmv", "CPP"}, {"kmw", "KMO"}, {"kn", "KAN"}, {"knc", "KNR"}, {"kng", "KON0"},
    {"knj", "MYN"}, {"knn", "KOK"}, {"ko", "KOR"}, {"koi", "KOP"}, {"kok", "KOK"}, {"koy", "ATH"},
    {"kpe", "KPL"}, {"kpv", "KOZ"}, {"kpy", "KYK"}, {"kqs", "KIS"}, {"kqy", "KRT"}, {"kr", "KNR"},
    {"krc", "KAR"}, {"krt", "KNR"}, {"kru", "KUU"}, {"ks", "KSH"}, {"ksh", "KSH0"}, {"kss", "KIS"},
    {"ktb", "KEB"}, {"ktu", "KON"}, {"ktw", "ATH"}, {"ku", "KUR"}, {"kuu", "ATH"}, {"kuw", "BAD0"},
    {"kv", "KOM"}, {"kvb", "MLY"}, {"kvl", "KRN"}, {"kvq", "KRN"}, {"kvr", "MLY"}, {"kvt", "KRN"},
    {"kvu", "KRN"}, {"kvy", "KRN"}, {"kw", "COR"}, {"kww", "CPP"}, {"kwy", "KON0"}, {"kxc", "KMS"},
    {"kxd", "MLY"}, {"kxf", "KRN"}, {"kxk", "KRN"}, {"ky", "KIR"}, {"la", "LAT"}, {"lac", "MYN"},
    {"lad", "JUD"}, {"lb", "LTZ"}, {"lbe", "LAK"}, {"lbj", "LDK"}, {"lbl", "BIK"}, {"lce", "MLY"},
    {"lcf", "MLY"}, {"ldi", "KON0"}, {"lg", "LUG"}, {"li", "LIM"}, {"lif", "LMB"}, {"lir", "CPP"},
    {"liw", "MLY"}, {"liy", "BAD0"}, {"lkb", "LUH"}, {"lko", "LUH"}, {"lks", "LUH"}, {"lld", "LAD"},
    {"lmn", "LAM"}, {"ln", "LIN"}, {"lna", "BAD0"}, {"lnl", "BAD0"}, {"lo", "LAO"}, {"lou", "CPP"},
    {"lrc", "LRC"}, {"lri", "LUH"}, {"lrm", "LUH"}, {"lrt", "CPP"}, {"lsm", "LUH"}, {"lt", "LTH"},
    {"ltg", "LVI"}, {"lto", "LUH"}, {"lts", "LUH"}, {"lu", "LUB"}, {"lus", "MIZ"}, {"luy", "LUH"},
    {"luz", "LRC"}, {"lv", "LVI"}, {"lvs", "LVI"}, {"lwg", "LUH"}, {"lzh", "ZHT"}, {"lzz", "LAZ"},
    {"mai", "MTH"}, {"mak", "MKR"}, {"man", "MNK"}, {"max", "MLY"}, {"mbf", "CPP"}, {"mcm", "CPP"},
    {"mct", "BTI"}, {"mdf", "MOK"}, {"mdy", "MLE"}, {"men", "MDE"}, {"meo", "MLY"}, {"mfb", "MLY"},
    {"mfp", "CPP"}, {"mg", "MLG"}, {"mh", "MAH"}, {"mhc", "MYN"}, {"mhr", "LMA"}, {"mi", "MRI"},
    {"mk", "MKD"}, {"mkn", "CPP"}, {"mku", "MNK"}, {"ml", "MAL"}, {"mlq", "MLN"}, {"mmr", "HMN"},
    {"mn", "MNG"}, {"mnc", "MCH"}, {"mnh", "BAD0"}, {"mnk", "MND"}, {"mnp", "ZHS"}, {"mns", "MAN"},
    {"mnw", "MON"}, {"mod", "CPP"}, {"mop", "MYN"}, {"mpe", "MAJ"}, {"mqg", "MLY"}, {"mr", "MAR"},
    {"mrh", "QIN"}, {"mrj", "HMA"}, {"ms", "MLY"}, {"msc", "MNK"}, {"msh", "MLG"}, {"msi", "MLY"},
    {"mt", "MTS"}, {"mtr", "MAW"}, {"mud", "CPP"}, {"mui", "MLY"}, {"mup", "RAJ"}, {"muq", "HMN"},
    {"mvb", "ATH"}, {"mve", "MAW"}, {"mvf", "MNG"}, {"mwk", "MNK"}, {"mwq", "QIN"}, {"mwr", "MAW"},
    {"my", "BRM"}, {"mym", "MEN"}, {"myv", "ERZ"}, {"mzb", "BBR"}, {"mzs", "CPP"}, {"na", "NAU"},
    {"nan", "ZHS"}, {"naz", "NAH"}, {"nb", "NOR"}, {"nch", "NAH"}, {"nci", "NAH"}, {"ncj", "NAH"},
    {"ncl", "NAH"}, {"ncx", "NAH"}, {"nd", "NDB"}, {"ne", "NEP"}, {"nef", "CPP"}, {"ng", "NDG"},
    {"ngl", "LMW"}, {"ngm", "CPP"}, {"ngu", "NAH"}, {"nhc", "NAH"}, {"nhd", "GUA"}, {"nhe", "NAH"},
    {"nhg", "NAH"}, {"nhi", "NAH"}, {"nhk", "NAH"}, {"nhm", "NAH"}, {"nhn", "NAH"}, {"nhp", "NAH"},
    {"nhq", "NAH"}, {"nht", "NAH"}, {"nhv", "NAH"}, {"nhw", "NAH"}, {"nhx", "NAH"}, {"nhy", "NAH"},
    {"nhz", "NAH"}, {"niq", "KAL"}, {"niv", "GIL"}, {"njt", "CPP"}, {"njz", "NIS"}, {"nkx", "IJO"},
    {"nl", "NLD"}, {"nla", "BML"}, {"nle", "LUH"}, {"nlv", "NAH"}, {"nn", "NYN"}, {"nnh", "BML"},
    {"nnz", "BML"}, {"no", "NOR"}, {"nod", "NTA"}, {"npi", "NEP"}, {"npl", "NAH"}, {"nqo", "NKO"},
    {"nr", "NDB"}, {"nsk", "NAS"}, {"nsu", "NAH"}, {"nue", "BAD0"}, {"nuu", "BAD0"}, {"nuz", "NAH"},
    {"nv", "NAV"}, {"nwe", "BML"}, {"ny", "CHI"}, {"nyd", "LUH"}, {"nyn", "NKL"}, {"oc", "OCI"},
    {"oj", "OJB"}, {"ojb", "OJB"}, {"ojc", "OJB"}, {"ojg", "OJB"}, {"ojs", "OCR"}, {"ojw", "OJB"},
    {"okd", "IJO"}, {"oki", "KAL"}, {"okm", "KOH"}, {"okr", "IJO"}, {"om", "ORO"}, {"onx", "CPP"},
    {"oor", "CPP"}, {"or", "ORI"}, {"orc", "ORO"}, {"orn", "MLY"}, {"orr", "IJO"}, {"ors", "MLY"},
    {"ory", "ORI"}, {"os", "OSS"}, {"otw", "OJB"}, {"oua", "BBR"}, {"pa", "PAN"}, {"pap", "PAP0"},
    {"pbt", "PAS"}, {"pbu", "PAS"}, {"pce", "PLG"}, {"pck", "QIN"}, {"pcm", "CPP"}, {"pdu", "KRN"},
    {"pea", "CPP"}, {"pel", "MLY"}, {"pes", "FAR"}, {"pey", "CPP"}, {"pga", "ARA"}, {"pi", "PAL"},
    {"pis", "CPP"}, {"pkh", "QIN"}, {"pko", "KAL"}, {"pl", "PLK"}, {"pll", "PLG"}, {"pln", "CPP"},
    {"plt", "MLG"}, {"pml", "CPP"}, {"pmy", "CPP"}, {"poc", "MYN"}, {"pov", "CPP"}, {"pre", "CPP"},
    {"prs", "DRI"}, {"ps", "PAS"}, {"pse", "MLY"}, {"pst", "PAS"}, {"pt", "PTG"}, {"pub", "QIN"},
    {"pww", "KRN"}, {"qu", "QUZ"}, {"qub", "QWH"}, {"qud", "QVI"}, {"quf", "QUZ"}, {"qug", "QVI"},
    {"quh", "QUH"}, {"quk", "QUZ"}, {"qul", "QUH"}, {"qum", "MYN"}, {"qup", "QVI"}, {"qur", "QWH"},
    {"qus", "QUH"}, {"quv", "MYN"}, {"quw", "QVI"}, {"qux", "QWH"}, {"quy", "QUZ"}, {"quz", "QUZ"},
    {"qva", "QWH"}, {"qvc", "QUZ"}, {"qve", "QUZ"}, {"qvh", "QWH"}, {"qvi", "QVI"}, {"qvj", "QVI"},
    {"qvl", "QWH"}, {"qvm", "QWH"}, {"qvn", "QWH"}, {"qvo", "QVI"}, {"qvp", "QWH"}, {"qvs", "QUZ"},
    {"qvw", "QWH"}, {"qvz", "QVI"}, {"qwa", "QWH"}, {"qwc", "QUZ"}, {"qwh", "QWH"}, {"qws", "QWH"},
    {"qwt", "ATH"}, {"qxa", "QWH"}, {"qxc", "QWH"}, {"qxh", "QWH"}, {"qxl", "QVI"}, {"qxn", "QWH"},
    {"qxo", "QWH"}, {"qxp", "QUZ"}, {"qxr", "QVI"}, {"qxt", "QWH"}, {"qxu", "QUZ"}, {"qxw", "QWH"},
    {"rag", "LUH"}, {"raj", "RAJ"}, {"ral", "QIN"}, {"rbb", "PLG"}, {"rbl", "BIK"}, {"rcf", "CPP"},
    {"rki", "ARK"}, {"rm", "RMS"}, {"rmc", "ROY"}, {"rmf", "ROY"}, {"rml", "ROY"}, {"rmn", "ROY"},
    {"rmo", "ROY"}, {"rmw", "ROY"}, {"rmz", "ARK"}, {"rn", "RUN"}, {"ro", "ROM"}, {"rom", "ROY"},
    {"rop", "CPP"}, {"rtc", "QIN"}, {"ru", "RUS"}, {"rue", "RSY"}, {"rw", "RUA"}, {"rwr", "MAW"},
    {"sa", "SAN"}, {"sah", "YAK"}, {"sam", "PAA"}, {"sc", "SRD"}, {"scf", "CPP"}, {"sch", "QIN"},
    {"sci", "CPP"}, {"sck", "SAD"}, {"sd", "SND"}, {"sdc", "SRD"}, {"sdh", "KUR"}, {"sdn", "SRD"},
    {"sds", "BBR"}, {"se", "NSM"}, {"seh", "SNA"}, {"sek", "ATH"}, {"sez", "QIN"}, {"sg", "SGO"},
    {"sgc", "KAL"}, {"sgw", "CHG"}, {"sh", "BOS"}, {"shl", "QIN"}, {"shu", "ARA"}, {"shy", "BBR"},
    {"si", "SNH"}, {"siz", "BBR"}, {"sjd", "KSM"}, {"sjo", "SIB"}, {"sjs", "BBR"}, {"sk", "SKY"},
    {"skg", "MLG"}, {"skr", "SRK"}, {"skw", "CPP"}, {"sl", "SLV"}, {"sm", "SMO"}, {"sma", "SSM"},
    {"smj", "LSM"}, {"smn", "ISM"}, {"sms", "SKS"}, {"smt", "QIN"}, {"sn", "SNA0"}, {"so", "SML"},
    {"spv", "ORI"}, {"spy", "KAL"}, {"sq", "SQI"}, {"sr", "SRB"}, {"src", "SRD"}, {"srm", "CPP"},
    {"srn", "CPP"}, {"sro", "SRD"}, {"srs", "ATH"}, {"ss", "SWZ"}, {"ssh", "ARA"}, {"st", "SOT"},
    {"sta", "CPP"}, {"stv", "SIG"}, {"su", "SUN"}, {"suq", "SUR"}, {"sv", "SVE"}, {"svc", "CPP"},
    {"sw", "SWK"}, {"swb", "CMR"}, {"swc", "SWK"}, {"swh", "SWK"}, {"swn", "BBR"}, {"swv", "MAW"},
    {"syc", "SYR"}, {"syr", "SYR"}, {"ta", "TAM"}, {"taa", "ATH"}, {"taq", "TMH"}, {"tas", "CPP"},
    {"tau", "ATH"}, {"tcb", "ATH"}, {"tce", "ATH"}, {"tch", "CPP"}, {"tcp", "QIN"}, {"tcs", "CPP"},
    {"tcy", "TUL"}, {"tcz", "QIN"}, {"tdx", "MLG"}, {"te", "TEL"}, {"tec", "KAL"}, {"tem", "TMN"},
    {"tez", "BBR"}, {"tfn", "ATH"}, {"tg", "TAJ"}, {"tgh", "CPP"}, {"tgj", "NIS"}, {"tgx", "ATH"},
    {"th", "THA"}, {"tht", "ATH"}, {"thv", "TMH"}, {"thz", "TMH"}, {"ti", "TGY"}, {"tia", "BBR"},
    {"tig", "TGR"}, {"tjo", "BBR"}, {"tk", "TKM"}, {"tkg", "MLG"}, {"tl", "TGL"}, {"tmg", "CPP"},
    {"tmh", "TMH"}, {"tmw", "MLY"}, {"tn", "TNA"}, {"to", "TGN"}, {"tod", "TOD0"}, {"toi", "TNG"},
    {"toj", "MYN"}, {"tol", "ATH"}, {"tor", "BAD0"}, {"tpi", "CPP"}, {"tr", "TRK"}, {"trf", "CPP"},
    {"tru", "TUA"}, {"ts", "TSG"}, {"tt", "TAT"}, {"ttc", "MYN"}, {"ttm", "ATH"}, {"ttq", "TMH"},
    {"tuu", "ATH"}, {"tuy", "KAL"}, {"tvy", "CPP"}, {"tw", "TWI"}, {"txc", "ATH"}, {"txy", "MLG"},
    {"ty", "THT"}, {"tyv", "TUV"}, {"tzh", "MYN"}, {"tzj", "MYN"}, {"ubl", "BIK"}, {"ug", "UYG"},
    {"uk", "UKR"}, {"uki", "KUI"}, {"uln", "CPP"}, {"unr", "MUN"}, {"ur", "URD"}, {"urk", "MLY"},
    {"usp", "MYN"}, {"uz", "UZB"}, {"uzn", "UZB"}, {"uzs", "UZB"}, {"vap", "QIN"}, {"ve", "VEN"},
    {"vi", "VIT"}, {"vic", "CPP"}, {"vkk", "MLY"}, {"vkp", "CPP"}, {"vkt", "MLY"}, {"vls", "FLE"},
    {"vmw", "MAK"}, {"vo", "VOL"}, {"wa", "WLN"}, {"wbm", "WA "}, {"wbr", "WAG"}, {"wea", "KRN"},
    {"wes", "CPP"}, {"weu", "QIN"}, {"wlc", "CMR"}, {"wle", "SIG"}, {"wlk", "ATH"}, {"wni", "CMR"},
    {"wo", "WLF"}, {"wry", "MAW"}, {"wsg", "GON"}, {"wuu", "ZHS"}, {"xal", "KLM"}, {"xan", "SEK"},
    {"xh", "XHS"}, {"xmg", "BML"}, {"xmm", "MLY"}, {"xmv", "MLG"}, {"xmw", "MLG"}, {"xnj", "SXT"},
    {"xnq", "SXT"}, {"xnr", "DGR"}, {"xsl", "SSL"}, {"xup", "ATH"}, {"xwo", "TOD"}, {"yaj", "BAD0"},
    {"ybb", "BML"}, {"ydd", "JII"}, {"yi", "JII"}, {"yih", "JII"}, {"yo", "YBA"}, {"yua", "MYN"},
    {"yue", "ZHH"}, {"za", "ZHA"}, {"zch", "ZHA"}, {"zdj", "CMR"}, {"zeh", "ZHA"}, {"zen", "BBR"},
    {"zgb", "ZHA"}, {"zgm", "ZHA"}, {"zgn", "ZHA"}, {"zh", "ZHS"}, {"zhd", "ZHA"}, {"zhn", "ZHA"},
    {"zlj", "ZHA"}, {"zlm", "MLY"}, {"zln", "ZHA"}, {"zlq", "ZHA"}, {"zmi", "MLY"}, {"zmz", "BAD0"},
    {"zne", "ZND"}, {"zom", "QIN"}, {"zqe", "ZHA"}, {"zsm", "MLY"}, {"zu", "ZUL"}, {"zum", "LRC"},
    {"zyb", "ZHA"}, {"zyg", "ZHA"}, {"zyj", "ZHA"}, {"zyn", "ZHA"}, {"zyp", "QIN"}, {"zzj", "ZHA"},
};

}  // namespace

// The table is built on the first call and kept for the rest of the run, so the reference stays
// valid and later calls cost only a check. C++ guarantees that a function-local static is
// initialised once even when several threads arrive together, so callers need no lock to read it.
// The other three table functions use the same pattern.
const markweft::OrderedMap<std::string, std::string>& OTFeatNames() {
  static const auto table = [] {
    markweft::OrderedMap<std::string, std::string> m;
    for (auto& r : featNameRows) m.set(r.key, r.value);
    return m;
  }();
  return table;
}

// Answers by membership. A tag that is not found here may still lack a name in OTFeatNames, as
// ss01 does, so a caller sorting a font's features has three cases to handle: named, internal and
// unknown.
const std::set<std::string>& OTInternalFeats() {
  // The iterator pair turns each C string into a std::string, so lookups compare letters and not
  // pointers. std::begin and std::end get the length from the array type; were internalFeatRows
  // changed to a plain pointer, this would no longer compile.
  static const std::set<std::string> table(std::begin(internalFeatRows), std::end(internalFeatRows));
  return table;
}

// Goes from a language code to its tag, and is the source from which OTToLangs is built. Values
// are handed out exactly as written in langRows: hoc gives HO with its trailing space, while
// OTToLangs files the same tag without it. Strip a value from here before using it as a key there.
const std::map<std::string, std::string>& OTLangs() {
  static const auto table = [] {
    std::map<std::string, std::string> m;
    // emplace keeps the first entry for a key and ignores a later one, so a duplicated code would
    // lose its second tag without any error. The map sorts by code, whatever order the rows have,
    // and OTToLangs relies on that sorting.
    for (auto& r : langRows) m.emplace(r.key, r.value);
    return m;
  }();
  return table;
}

// Reverses OTLangs, so a tag from a font leads to the languages it serves. The first code of a
// list is the first in the alphabet and not the best known one: SQI gives aae, aat, aln, als, sq,
// with the two-letter code last. A caller that wants one representative must choose it rather than
// take the front. A tag gets an entry only together with its first code, so no list is empty.
const std::map<std::string, std::vector<std::string>>& OTToLangs() {
  // OTLangs iterates in code order, so each list comes out in code order.
  static const auto table = [] {
    std::map<std::string, std::vector<std::string>> m;
    // OTLangs is called inside this initialiser, so its table is complete before this one is
    // filled, whichever function the program calls first. The dependency must stay one way: if
    // OTLangs called OTToLangs, this static would be entered again while it is still being built,
    // which C++ leaves undefined. operator[] makes an empty list the first time a tag turns up.
    // Stripping gives all keys one form, so a lookup has to strip its tag as well.
    for (auto& [code, tag] : OTLangs()) m[markweft::rstrip(tag, " ")].push_back(code);
    return m;
  }();
  return table;
}

// The result is never an empty list, so a caller may take the first element without a check. HYE
// followed by a space gives hy and hyw; HYE0, which no row has, gives the single made-up code
// hbot-HYE0. The made-up form keeps the tag readable inside it, so two unknown tags stay distinct.
// The list is a copy, which the caller may change without touching the shared table.
std::vector<std::string> otLangCodes(const std::string& tag) {
  // OpenType stores a language tag as four bytes padded with spaces, while the map's keys have the
  // padding off, so ENG as read from a font would miss without this. Case counts: eng in small
  // letters finds nothing and becomes hbot-eng.
  std::string t = markweft::rstrip(tag, " ");
  auto it = OTToLangs().find(t);
  // Both calls of OTToLangs return the same static object, so the iterator and end belong to one
  // map and may be compared. An empty tag, or one of spaces only, also ends here and gives hbot-
  // with nothing after it.
  if (it == OTToLangs().end()) return {"hbot-" + t};
  return it->second;
}

// Turns a number into text in one of two ways, chosen by size alone. 1024 is small and becomes the
// decimal text 1024; 0x6B65726E is read as the bytes 6B, 65, 72, 6E and becomes kern. The text
// cannot be turned back for certain: zero bytes are dropped, so 0x656E0000 and 0x00656E00 both
// give en. The result is never empty, since 0 gives the digit 0 and a number past the limit has at
// least one byte that is not zero.
std::string num2tag(std::uint32_t n) {
  // The limit is 2097152. A tag of four printable characters has a first byte of at least 0x20,
  // which makes it 0x20000000 or more, so it cannot fall on the decimal side. A number from the
  // limit up to 0x00FFFFFF has a zero top byte and gives at most three characters: 0x00414243
  // becomes ABC.
  if (n < (1u << 21)) return std::to_string(n);
  std::string s;
  // Highest byte first, since a tag is packed with its first character in the top byte. shift has
  // to be signed: after the round for 0 it becomes -8, which ends the loop, while an unsigned
  // shift would wrap to a huge value and never fall below zero.
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((n >> shift) & 0xFF);
    // Skips zero padding, but not spaces: 0x484F2020 comes out as HO and two spaces, which
    // otLangCodes strips to find hoc. A zero byte kept here would stay inside the std::string, and
    // the text would then no longer equal the same tag written as a literal.
    if (c) s += c;
  }
  return s;
}

}  // namespace vellumix
