// The interface levels, the sensitivity tables, the page-label colours and
// the lock painting (see uilevels.h).
#include "vellumix/windowlogic/uilevels.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <optional>

#include "vellumix/model/widgetid.h"

namespace vellumix {
namespace {

// Decides which controls of the window are shown, usable, highlighted or locked, from constant
// tables of widget ids. A level change is worked out as a plan of ids to hide and show and then
// carried out through UiPort; help links follow the same plan-then-apply pattern. Usability comes
// from two rule tables, turned once into an index from dependant to keys, so that a control under
// several switches is judged by all of them together. LockState remembers what a lock painted or
// greyed, and its fixed set can be handed to the sensitivity functions so they leave those
// controls alone. Tab labels are built as coloured markup from the current settings.
constexpr std::string_view kMinimal[] = {
    "btn_menu",
    "bx_statusBar",
    "t_find",
    "btn_menu_showPDF",
    "l_menu_showPDF",
    "btn_menu_level",
    "btn_menu_lang",
    "btn_menu_feedback",
    "btn_menu_donate",
    "l_menu_level",
    "l_menu_uilang",
    "fcb_filterXrefs",
    "c_quickRun",
    "tb_Basic",
    "lb_Basic",
    "fr_projCopyLcns",
    "fr_scope",
    "l_project",
    "fcb_project",
    "l_projectFullName",
    "r_book_single",
    "ecb_book",
    "l_chapfrom",
    "l_chapto",
    "t_chapfrom",
    "t_chapto",
    "r_book_multiple",
    "btn_chooseBooks",
    "ecb_booklist",
    "fr_savedLayout",
    "l_cfgName",
    "ecb_savedConfig",
    "t_savedConfig",
    "btn_saveConfig",
    "btn_lockunlock",
    "t_password",
    "tb_Layout",
    "lb_Layout",
    "fr_pageSetup",
    "l_pageSize",
    "ecb_pagesize",
    "l_fontsize",
    "s_fontsize",
    "fr_2colLayout",
    "c_doublecolumn",
    "gr_doubleColumn",
    "c_verticalrule",
    "tb_Font",
    "lb_Font",
    "fr_FontConfig",
    "l_fontR",
    "bl_fontR",
    "tv_fontFamily",
    "fcb_fontFaces",
    "t_fontSearch",
    "tb_Help",
    "lb_Help",
    "fr_Help",
    "r_generate_selected",
    "l_generate_booklist",
    "r_generate_all",
    "c_randomPicPosn",
    "l_statusLine",
    "btn_dismissStatusLine",
    "l_artStatusLine",
    "s_pdfZoomLevel",
    "btn_page_first",
    "btn_page_previous",
    "t_pgNum",
    "btn_page_next",
    "btn_page_last",
    "b_reprint",
    "btn_closePreview",
    "l_pdfContents",
    "l_pdfPgCount",
    "l_pdfPgsSprds",
    "tv_pdfContents",
    "c_pdfadjoverlay",
    "c_pdfparabounds",
    "c_bkView",
    "scr_previewPDF",
    "scr_previewPDF",
    "bx_previewPDF",
    "btn_prvOpenFolder",
    "btn_prvSaveAs",
    "btn_prvOpen",
    "btn_prvPrint",
    "btn_showSettings",
};
// Added on top of kMinimal from level 4 up to 5; it is not a complete list by itself. An id that
// also stands in kKeepHidden, such as btn_about or lb_homePage here, is still dropped from the
// show list by levelSwitch.
constexpr std::string_view kBasic[] = {
    "t_configName",
    "l_configNameMsg",
    "l_projectNameMsg",
    "btn_cfg_ok",
    "btn_cfg_cancel",
    "r_book_module",
    "btn_chooseBibleModule",
    "lb_bibleModule",
    "btn_locateDBLbundle",
    "t_DBLprojName",
    "lb_DBLbundleFilename",
    "lb_DBLbundleNameDesc",
    "lb_DBLdownloads",
    "lb_openBible",
    "btn_deleteConfig",
    "l_notes",
    "t_configNotes",
    "t_invisiblePassword",
    "c_mirrorpages",
    "c_pagegutter",
    "s_pagegutter",
    "l_linespacing",
    "s_linespacing",
    "bx_onOffGridSettings",
    "l_gridAligned",
    "l_gridVariable",
    "l_colgutterfactor",
    "s_colgutterfactor",
    "c_noGrid",
    "c_variableLineSpacing",
    "c_allowUnbalanced",
    "fr_margins",
    "l_margins",
    "s_margins",
    "l_topmargin",
    "s_topmargin",
    "l_bottommargin",
    "s_bottommargin",
    "c_rhrule",
    "l_rhruleposition",
    "s_rhruleposition",
    "l_fontB",
    "bl_fontB",
    "l_fontI",
    "bl_fontI",
    "l_fontBI",
    "bl_fontBI",
    "c_fontFake",
    "fr_fontFake",
    "l_fontBold",
    "s_fontBold",
    "l_fontItalic",
    "s_fontItalic",
    "fr_writingSystem",
    "l_textDirection",
    "fcb_textDirection",
    "fcb_script",
    "l_script",
    "tb_Body",
    "lb_Body",
    "fr_BeginEnding",
    "c_bookIntro",
    "c_introOutline",
    "c_filterGlossary",
    "c_ch1pagebreak",
    "c_pagebreakAllChs",
    "fr_IncludeScripture",
    "c_mainBodyText",
    "gr_mainBodyText",
    "c_chapterNumber",
    "c_justify",
    "c_sectionHeads",
    "c_verseNumbers",
    "c_preventorphans",
    "c_hideEmptyVerses",
    "c_elipsizeMissingVerses",
    "tb_NotesRefs",
    "lb_NotesRefs",
    "tb_general",
    "tb_footnotes",
    "c_includeFootnotes",
    "l_fnPos",
    "c_fneachnewline",
    "tb_xrefs",
    "c_includeXrefs",
    "l_xrPos",
    "c_xreachnewline",
    "tb_HeadFoot",
    "lb_HeadFoot",
    "fr_Header",
    "l_hdrleft",
    "ecb_hdrleft",
    "l_hdrcenter",
    "ecb_hdrcenter",
    "l_hdrright",
    "ecb_hdrright",
    "fr_Footer",
    "l_ftrcenter",
    "ecb_ftrcenter",
    "tb_Pictures",
    "lb_Pictures",
    "c_includeillustrations",
    "tb_settings",
    "lb_settings",
    "fr_inclPictures",
    "gr_IllustrationOptions",
    "c_cropborders",
    "c_useCustomFolder",
    "btn_selectFigureFolder",
    "lb_selectFigureFolder",
    "l_homePage",
    "lb_homePage",
    "btn_createZipArchiveXtra",
    "btn_deleteTempFiles",
    "btn_about",
    "l_complexScript",
    "btn_scrsettings",
    "rule_marginalVerses",
    "c_marginalverses",
    "l_marginVrsPosn",
    "fcb_marginVrsPosn",
    "l_columnShift",
    "s_columnShift",
    "fr_layoutSpecialBooks",
    "l_showChaptersIn",
    "c_show1chBookNum",
    "c_showNonScriptureChapters",
    "l_glossaryMarkupStyle",
    "fcb_glossaryMarkupStyle",
    "tb_studynotes",
    "fr_kstQuestions",
    "c_kstQuestionsInclude",
    "gr_kstQuestions",
    "l_kstQuestionsLang",
    "t_kstQuestionsLang",
    "c_kstQuestionsOverview",
    "c_kstQuestionsNumbered",
    "c_kstQuestionsRefs",
    "rule_kst",
    "l_kstExampleHead",
    "l_kstExample",
    "tb_Peripherals",
    "bx_ToC",
    "c_autoToC",
    "t_tocTitle",
    "c_frontmatter",
    "gr_frontmatter",
    "scr_zvarlist",
    "tv_zvarEdit",
    "col_zvar_name",
    "cr_zvar_name",
    "col_zvar_value",
    "cr_zvar_value",
    "tb_Finishing",
    "fr_pagination",
    "l_pagesPerSpread",
    "fcb_pagesPerSpread",
    "l_sheetSize",
    "ecb_sheetSize",
    "fr_compare",
    "l_selectDiffPDF",
    "btn_selectDiffPDF",
    "c_onlyDiffs",
    "lb_diffPDF",
    "c_createDiff",
    "btn_importSettings",
    "btn_installImageSet",
    "btn_importSettingsOK",
    "btn_importCancel",
    "r_impSource_pdf",
    "btn_impSource_pdf",
    "lb_impSource_pdf",
    "r_impTarget_folder",
    "btn_tgtFolder",
    "r_impTarget_prjcfg",
    "l_tgtProject",
    "ecb_targetProject",
    "l_tgtConfig",
    "ecb_targetConfig",
    "t_targetConfig",
    "nbk_Import",
    "r_impSource_config",
    "l_impProject",
    "fcb_impProject",
    "l_impConfig",
    "ecb_impConfig",
    "btn_resetConfig",
    "tb_impPictures",
    "tb_impLayout",
    "tb_impFontsScript",
    "tb_impStyles",
    "tb_impOther",
    "bx_impPics_basic",
    "c_impPicsAddNew",
    "c_impPicsDelOld",
    "c_sty_OverrideAllStyles",
    "gr_impOther",
    "c_oth_Body",
    "c_oth_NotesRefs",
    "c_oth_HeaderFooter",
    "c_oth_ThumbTabs",
    "c_oth_Advanced",
    "c_oth_FrontMatter",
    "c_oth_OverwriteFrtMatter",
    "c_oth_Cover",
    "c_impPictures",
    "c_impLayout",
    "c_impFontsScript",
    "c_impStyles",
    "c_impOther",
    "c_oth_customScript",
    "btn_adjust_diglot",
    "btn_seekPage2fill_previous",
    "btn_seekPage2fill_next",
};
// These ids are greyed out or made usable where others are hidden or shown. At level 2, for
// example, btn_deleteConfig is in the hide plan but not in kMinimal, so toggleUIdetails makes it
// insensitive and leaves its visibility alone.
constexpr std::string_view kNoToggleVisible[] = {
    "btn_resetDefaults", "btn_deleteConfig", "lb_details",          "tb_details",          "lb_checklist",
    "tb_checklist",      "ex_styNote",       "l_diglotSerialBooks", "t_diglotSerialBooks",
};
// Dialog controls the level lists leave out, each shown with the control
// of its group that the lists name.
constexpr std::pair<std::string_view, std::string_view> kShownWith[] = {
    {"c_impEverything", "c_impPictures"}, {"c_oth_Finish", "c_oth_Body"},
    {"c_oth_Texpert", "c_oth_Body"},      {"c_oth_Decorate", "c_oth_Body"},
};
// levelSwitch never puts these ids in its show list, at whatever level. Below level 6 they are
// hidden only if the caller's controls include them; at level 6 they are hidden by name, apart
// from the exceptions made there.
constexpr std::string_view kKeepHidden[] = {
    "btn_download_update", "l_extXrefsComingSoon", "tb_Logging",           "lb_Logging",         "tb_Printers",
    "lb_Expert",           "bx_statusMsgBar",      "fr_plChecklistFilter", "l_picListWarn1",     "l_picListWarn2",
    "col_noteLines",       "l_thumbVerticalL",     "l_thumbVerticalR",     "l_thumbHorizontalL", "l_thumbHorizontalR",
    "l_url_usfm",          "l_homePage",           "l_community",          "l_trainingVideos",   "l_reportBugs",
    "lb_trainingOnVimeo",  "lb_chatBot",           "lb_homePage",          "lb_community",       "lb_trainingOnLMOsite",
    "lb_reportBugs",       "lb_techFAQ",           "lb_learnHowTo",        "l_giveFeedback",     "lb_giveFeeback",
    "btn_about",
};
// Each id here is also in kKeepHidden, and the two lists must stay in step: that is what makes
// levelSwitch at level 6 neither hide nor show a link, so that internetLinkRule alone decides it.
// A link missing from kKeepHidden could be shown by the level switch.
constexpr std::string_view kWebLinks[] = {
    "l_url_usfm",    "l_homePage",           "l_community",    "l_trainingVideos",
    "l_reportBugs",  "lb_trainingOnVimeo",   "lb_chatBot",     "lb_homePage",
    "lb_community",  "lb_trainingOnLMOsite", "lb_reportBugs",  "lb_techFAQ",
    "lb_learnHowTo", "l_giveFeedback",       "lb_giveFeeback", "btn_about",
};
// A dependant is usable while its key is on, or for a radio group while the member naming it is
// chosen. Rules do not chain: the verdict reads a key's value, not whether the key itself is
// greyed. That is why c_sectionHeads names lb_style_r as well as c_parallelRefs; without it,
// switching the heads off would leave lb_style_r usable as long as c_parallelRefs stayed on. These
// vectors are filled at program start, so static initialisers in other source files must not rely
// on them.
const std::vector<SensitivityRule> kSensitivities = {
    {"r_decorator",
     {},
     {{"r_decorator_file",
       {"btn_selectVerseDecorator", "lb_inclVerseDecorator", "l_verseDecoratorShift", "l_verseDecoratorScale",
        "s_verseDecoratorShift", "s_verseDecoratorScale"}},
      {"r_decorator_ayah", {"c_decorator_endayah"}}}},
    {"c_decorator_endayah", {"lb_style_vp"}, {}},
    {"r_border",
     {},
     {{"r_border_text", {"lb_style_textborder"}},
      {"r_border_page", {"lb_style_pageborder"}},
      {"r_border_pdf", {"btn_selectPageBorderPDF", "lb_inclPageBorder", "c_borderPageWide"}}}},
    {"r_xrpos",
     {},
     {{"r_xrpos_centre", {"l_internote", "s_internote", "fr_colXrefs", "l_xrColWid", "s_centreColWidth"}}}},
    {"r_pictureRes", {}, {{"r_pictureRes_High", {"btn_requestIllustrations"}}}},
    {"c_noGrid", {"c_variableLineSpacing"}, {}},
    {"c_mainBodyText", {"gr_mainBodyText"}, {}},
    {"c_doublecolumn", {"gr_doubleColumn", "r_fnpos_column"}, {}},
    {"c_useFallbackFont", {"btn_findMissingChars", "t_missingChars", "l_fallbackFont", "bl_fontExtraR"}, {}},
    {"c_includeFootnotes",
     {"c_fneachnewline", "c_fnOverride", "c_fnautocallers", "t_fncallers", "btn_resetFNcallers", "c_fnomitcaller",
      "c_fnpageresetcallers", "lb_style_f", "l_fnPos", "r_fnpos_normal", "r_fnpos_column", "r_fnpos_endnote"},
     {}},
    {"c_useXrefList", {"gr_extXrefs"}, {}},
    {"c_strongsShowInText", {"c_strongsShowAll"}, {}},
    {"c_includeillustrations", {"gr_IllustrationOptions", "lb_details", "tb_details", "tb_checklist"}, {}},
    {"c_diglot",
     {"gr_diglot", "r_hdrLeft_Pri", "r_hdrCenter_Pri", "r_hdrRight_Pri", "r_ftrCenter_Pri", "r_hdrLeft_Sec",
      "r_hdrCenter_Sec", "r_hdrRight_Sec", "r_ftrCenter_Sec"},
     {}},
    {"c_diglotSeparateNotes", {"c_diglotNotesRule", "c_diglotJoinVrule"}, {}},
    {"c_diglotNotesRule", {"c_diglotJoinVrule"}, {}},
    {"c_useOrnaments", {"gr_borders"}, {}},
    {"c_pagegutter", {"s_pagegutter", "c_outerGutter"}, {}},
    {"c_verticalrule", {"l_colgutteroffset", "s_colgutteroffset"}, {}},
    {"c_rhrule", {"s_rhruleposition"}, {}},
    {"c_introOutline", {"c_prettyIntroOutline"}, {}},
    {"c_sectionHeads", {"c_parallelRefs", "lb_style_s", "lb_style_r"}, {}},
    {"c_parallelRefs", {"lb_style_r"}, {}},
    {"c_useChapterLabel", {"t_clBookList", "l_clHeading", "t_clHeading", "c_optimizePoetryLayout"}, {}},
    {"c_differentColLayout", {"t_differentColBookList"}, {}},
    {"c_autoToC", {"t_tocTitle", "gr_toc", "l_toc", "l_leaderStyle", "fcb_leaderStyle"}, {}},
    {"c_hideEmptyVerses", {"c_elipsizeMissingVerses"}, {}},
    {"c_marginalverses", {"l_marginVrsPosn", "fcb_marginVrsPosn", "l_columnShift", "s_columnShift"}, {}},
    {"c_rangeShowVerse", {"l_chvsSep", "r_CVsep_period", "r_CVsep_colon"}, {}},
    {"c_fnautocallers", {"t_fncallers", "btn_resetFNcallers", "c_fnomitcaller", "c_fnpageresetcallers"}, {}},
    {"c_xrautocallers", {"t_xrcallers", "btn_resetXRcallers", "c_xromitcaller", "c_xrpageresetcallers"}, {}},
    {"c_footnoterule",
     {"rule_footnote", "l_fnAboveSpace", "l_fnBelowSpace", "s_fnBelowSpace", "gr_fnRulePosParms"},
     {}},
    {"c_xrefrule", {"rule_xref", "l_xrAboveSpace", "l_xrBelowSpace", "s_xrBelowSpace", "gr_xrRulePosParms"}, {}},
    {"c_useCustomFolder", {"btn_selectFigureFolder", "c_exclusiveFiguresFolder", "lb_selectFigureFolder"}, {}},
    {"c_processScript",
     {"r_when2processScript_before", "r_when2processScript_after", "btn_selectScript", "btn_editScript"},
     {}},
    {"c_useFolioproofChanges", {"btn_editChangesFile"}, {}},
    {"c_useModsTex", {"btn_editModsTeX"}, {}},
    {"c_usePreModsTex", {"btn_editModsPreTex"}, {}},
    {"c_useCustomSty", {"btn_editCustomSty"}, {}},
    {"c_useModsSty", {"btn_editModsSty"}, {}},
    {"c_inclFrontMatter", {"btn_selectFrontPDFs"}, {}},
    {"c_inclBackMatter", {"btn_selectBackPDFs"}, {}},
    {"c_applyWatermark", {"btn_selectWatermarkPDF"}, {}},
    {"c_linebreakon", {"t_linebreaklocale"}, {}},
    {"c_letterSpacing", {"s_letterShrink", "s_letterStretch"}, {}},
    {"c_spacing", {"s_minSpace", "s_maxSpace"}, {}},
    {"c_inclPageBorder", {"gr_pageBorder"}, {}},
    {"c_inclSectionHeader", {"gr_sectionHeader"}, {}},
    {"r_sectHead",
     {},
     {{"r_sectHead_dynamic", {"lb_style_cat:headingsbox|esb"}},
      {"r_sectHead_legacy",
       {"btn_selectSectionHeaderPDF", "lb_inclSectionHeader", "l_inclSectionShift", "l_inclSectionScale",
        "s_inclSectionShift", "s_inclSectionScale"}}}},
    {"c_inclTitleBorders", {"lb_style_cat:titlebox|esb"}, {}},
    {"c_inclEndOfBook", {"btn_selectEndOfBookPDF", "lb_inclEndOfBook"}, {}},
    {"c_inclVerseDecorator", {"gr_verseDecorator", "r_decorator_ayah", "r_decorator_file"}, {}},
    {"c_fontFake", {"s_fontBold", "s_fontItalic", "l_fontBold", "l_fontItalic"}, {}},
    {"c_thumbtabs", {"gr_thumbs"}, {}},
    {"c_thumbrotate", {"fcb_rotateTabs"}, {}},
    {"c_frontmatter", {"c_periphPageBreak", "btn_editFrontMatter"}, {}},
    {"c_inclMaps", {"btn_addMaps1", "btn_editMaps1"}, {}},
    {"c_colophon", {"gr_colophon"}, {}},
    {"c_plCreditApply2all", {"c_plCreditOverwrite"}, {}},
    {"c_rangeShowChapter", {"c_rangeShowVerse", "l_chvsSep", "r_CVsep_period", "r_CVsep_colon"}, {}},
    {"c_strongs2cols", {"l_strongRag", "s_strongRag"}, {}},
    {"c_extendedFnotes", {"gr_ef_layout"}, {}},
    {"c_ef_verticalrule", {"l_ef_colgutteroffset", "s_ef_colgutteroffset", "line_efGutter"}, {}},
    {"c_kstQuestionsInclude", {"gr_kstQuestions"}, {}},
    {"c_filterCats", {"gr_filterCats"}, {}},
    {"c_makeCoverPage", {"bx_cover", "c_coverSeparatePDF"}, {}},
    {"c_inclSpine", {"gr_spine"}, {}},
    {"c_overridePageCount", {"s_totalPages"}, {}},
    {"r_impSource",
     {},
     {{"r_impSource_pdf", {"btn_impSource_pdf", "lb_impSource_pdf"}},
      {"r_impSource_config", {"fcb_impProject", "ecb_impConfig", "l_impProject", "l_impConfig"}}}},
    {"r_impTarget",
     {},
     {{"r_impTarget_folder", {"btn_tgtFolder", "lb_tgtFolder"}},
      {"r_impTarget_prjcfg", {"ecb_targetProject", "ecb_targetConfig", "l_tgtProject", "l_tgtConfig"}}}},
    {"c_impPictures", {"tb_impPictures"}, {}},
    {"r_impPics", {}, {{"r_impPics_elements", {"gr_picElements"}}}},
    {"c_impOther", {"gr_impOther"}, {}},
    {"c_oth_FrontMatter", {"c_oth_OverwriteFrtMatter"}, {}},
    {"c_oth_Cover", {"c_oth_OverwriteFrtMatter"}, {}},
    {"r_sbiPosn",
     {},
     {{"r_sbiPosn_above", {"fcb_sbi_posn_above"}},
      {"r_sbiPosn_beside", {"fcb_sbi_posn_beside"}},
      {"r_sbiPosn_cutout", {"fcb_sbi_posn_cutout", "s_sbiCutoutLines", "l_sbiCutoutLines"}}}},
    {"c_coverBorder", {"fcb_coverBorder", "col_coverBorder", "l_coverBorder"}, {}},
    {"c_coverShading", {"col_coverShading", "s_coverShadingAlpha", "l_coverShading"}, {}},
    {"c_coverSelectImage",
     {"fcb_coverImageSize", "c_coverImageFront", "s_coverImageAlpha", "btn_coverSelectImage", "lb_coverImageFilename"},
     {}},
    {"c_layoutAnalysis", {"btn_findButton"}, {}},
    {"c_styTextProperties", {"scr_styleSettings"}, {}},
};
// The reverse table: a key that is on greys its dependants. A control may stand in both tables
// under different keys, and then both must agree; c_letterSpacing, for instance, is a key above
// and a dependant of c_interlinear here. A repeated id within a row does no harm, because the
// index merges entries of the same key.
const std::vector<SensitivityRule> kNonSensitivities = {
    {"c_marginalverses", {"c_hangpoetry"}, {}},
    {"c_noInternet", {"c_useEngLinks"}, {}},
    {"c_styFaceSuperscript", {"l_styRaise", "s_styRaise"}, {}},
    {"c_interlinear", {"c_letterSpacing", "s_letterShrink", "s_letterStretch"}, {}},
    {"c_fighidecaptions", {"c_fighiderefs"}, {}},
    {"c_doublecolumn", {"l_colXRside", "fcb_colXRside"}, {}},
    {"c_sbi_lockRatio", {"s_sbi_scaleHeight"}, {}},
    {"c_inclSpine", {"c_coverCropMarks"}, {}},
    {"c_lockUI4Layout",
     {"ecb_pagesize", "c_mirrorpages", "s_indentUnit", "s_fontsize", "btn_adjust_spacing", "c_lockFontSize2Baseline",
      "c_pagegutter", "s_pagegutter", "s_linespacing", "btn_adjust_spacing", "c_outerGutter", "c_doublecolumn",
      "s_colgutterfactor", "fr_margins", "tb_Font", "tb_StyleEditor"},
     {}},
    {"r_xrpos", {}, {{"r_xrpos_below", {}}, {"r_xrpos_blend", {"l_internote", "s_internote"}}, {"r_xrpos_centre", {}}}},
    {"c_boxPadSymmetrical", {"s_sbBoxPadL", "s_sbBoxPadR", "s_sbBoxPadB"}, {}},
    {"c_bdrPadSymmetrical", {"s_sbBdrPadL", "s_sbBdrPadR", "s_sbBdrPadB"}, {}},
    // A diglot is set in two columns.
    {"c_diglot", {"c_doublecolumn"}, {}},
    // Everything imported: the categories have nothing to choose.
    {"c_impEverything", {"c_impPictures", "c_impLayout", "c_impFontsScript", "c_impStyles", "c_impOther"}, {}},
};

// Shown at level 6 and hidden at the others by internetLinkRule, whatever the internet setting is.
constexpr std::string_view kLevel6Only[] = {"l_vellumixdir", "lb_vellumixdir",   "l_prjdir",
                                            "lb_prjdir",     "l_settings_dir",   "lb_settings_dir",
                                            "lb_ornaments_cat", "lb_tech_ref"};
// These need both level 6 and internet access. Three of them, lb_techFAQ, l_reportBugs and
// lb_reportBugs, are web links too, so internetLinkRule gives them two entries and the later one
// counts.
constexpr std::string_view kLevel6Online[] = {"lb_omitPics", "l_techFAQ", "lb_techFAQ", "l_reportBugs", "lb_reportBugs"};
// These are greyed without internet access but their visibility is not touched by the link rule.
constexpr std::string_view kOnlineSensitive[] = {"lb_openBible", "lb_DBLdownloads"};
constexpr std::string_view kTranslatedButtons[] = {"lb_homePage", "lb_community", "lb_techFAQ", "lb_reportBugs"};
// helpLinkLanguage compares the whole code, so ar_SA matches while ar does not, and fr matches
// while a longer code such as fr_FR does not.
constexpr std::string_view kTranslatedLanguages[] = {"ar_SA", "my", "zh", "fr", "hi", "hu", "id",
                                                     "ko",    "pt", "ro", "ru", "es", "th"};

// A linear search that needs no sorted input, so the lists above can be kept in whatever order
// reads best.
bool contains(std::span<const std::string_view> list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Quotes pass through unchanged: the result suits text between tags, not a quoted attribute
// value. Calling it twice on the same text would escape it twice.
std::string escapeMarkup(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// This and the accessors below hand out spans over constant arrays with static storage, so nothing
// is copied and the views stay valid for the whole run.
std::span<const std::string_view> uiMinimal() { return kMinimal; }
std::span<const std::string_view> uiBasic() { return kBasic; }
std::span<const std::string_view> uiNoToggleVisible() { return kNoToggleVisible; }
std::span<const std::string_view> uiKeepHidden() { return kKeepHidden; }
std::span<const std::pair<std::string_view, std::string_view>> uiShownWith() { return kShownWith; }
std::span<const std::string_view> webLinkWidgets() { return kWebLinks; }
std::span<const std::string_view> translatedLinkButtons() { return kTranslatedButtons; }

// Twelve dialog stems give 24 ids, a cancel and an ok button for each; dbl becomes btn_dbl_cancel
// and btn_dbl_ok. The list is built on the first call and the same vector is returned afterwards.
const std::vector<std::string>& smallDialogButtons() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (std::string_view x :
         {"dbl", "gnr8frt", "gnr8pl", "mbs", "mps", "pw", "feats", "font", "guides", "ovrly", "strong", "sty"}) {
      out.push_back("btn_" + std::string(x) + "_cancel");
      out.push_back("btn_" + std::string(x) + "_ok");
    }
    return out;
  }();
  return ids;
}

// Pairs a setting with the widgets to show when it is on; levelSwitch reads the rows at level 6.
// Several rows share a tab, such as tb_Peripherals, so the gathered ids hold duplicates that
// levelSwitch removes.
const std::vector<ActiveFeature>& showActiveTabs() {
  static const std::vector<ActiveFeature> rows = {
      {"c_includeillustrations", {"tb_Pictures"}},
      {"c_diglot", {"tb_Diglot", "fr_diglot"}},
      {"c_thumbtabs", {"tb_TabsBorders", "fr_tabs"}},
      {"c_useOrnaments", {"tb_TabsBorders", "fr_borders"}},
      {"c_inclFrontMatter", {"tb_Peripherals", "gr_importFrontPDF"}},
      {"c_inclBackMatter", {"tb_Peripherals", "gr_importBackPDF"}},
      {"c_autoToC", {"tb_Peripherals", "bx_ToC"}},
      {"c_frontmatter", {"tb_Peripherals", "gr_frontmatter"}},
      {"c_colophon", {"tb_Peripherals", "bx_colophon"}},
  };
  return rows;
}

const std::vector<SensitivityRule>& sensitivities() { return kSensitivities; }
const std::vector<SensitivityRule>& nonsensitivities() { return kNonSensitivities; }

// ---- levels ----

UiLevelChoice parseUiLevel(const SettingValue& ui) {
  UiLevelChoice out;
  // Text, boolean and number are accepted; other kinds of value, and text that is not a whole
  // number, return early with a warning and without setting a level here.
  long long n = 4;
  if (const auto* text = ui.text()) {
    // from_chars skips no blanks and takes no plus sign, so a leading space fails at once. For 5x
    // it stops after the 5 without an error, which is why the end pointer must also be compared
    // with the end of the text.
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    if (ec != std::errc() || end != text->data() + text->size() || text->empty()) {
      out.warning = "Unexpected ui value of " + *text;
      return out;
    }
  } else if (const auto* b = ui.boolean()) {
    // True gives level 1. False gives 0, which lies outside the range and so ends up as 4 below.
    n = *b ? 1 : 0;
  } else if (ui.isNumber()) {
    // Whole numbers are read directly and floating values are cut towards zero, so 3.7 counts as
    // level 3.
    n = static_cast<long long>(std::get_if<long long>(&ui.variant()) ? *std::get_if<long long>(&ui.variant())
                                                                     : *std::get_if<double>(&ui.variant()));
  } else {
    out.warning = "Unexpected ui value of " + settingText(ui);
    return out;
  }
  // Levels run from 1 to 6. A readable number outside that range, such as 0 or 9, becomes 4
  // without a warning, unlike unreadable text.
  out.level = n < 1 || n > 6 ? 4 : static_cast<int>(n);
  return out;
}

// Only builds the plan and touches no widget. Below level 6 it hides all the given controls and
// shows again those the level allows; at level 6 it shows everything given except the kKeepHidden
// ids. The show list is cumulative: level 1 has the level menu, 2 and 3 add kMinimal, 4 and 5 add
// kBasic.
LevelSwitch levelSwitch(const LevelSwitchInput& in) {
  LevelSwitch plan;
  std::vector<std::string> show;
  if (in.level < 6) {
    // The controls are copied because the plan owns its strings. Sorting must come before unique,
    // which only drops neighbours that are equal.
    std::vector<std::string> all(in.controls.begin(), in.controls.end());
    std::sort(all.begin(), all.end(), std::greater<>());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    // The hide list holds controls that also appear in the show list, so the plan works only when
    // hiding is done before showing.
    plan.hide = std::move(all);
    // The level menu stays at every level: level 1 would otherwise leave
    // no way back.
    show.insert(show.end(), {"btn_menu_level", "l_menu_level"});
    if (in.level >= 2)
      for (auto id : uiMinimal()) show.emplace_back(id);
    if (in.level >= 4)
      for (auto id : uiBasic()) show.emplace_back(id);
    // This must run after the level lists are in place, since a control is added only if its
    // partner is already there. At level 4 c_impPictures comes from kBasic and brings
    // c_impEverything with it; at level 2 it is absent and so is its companion.
    for (auto [id, with] : uiShownWith())
      if (std::find(show.begin(), show.end(), with) != show.end()) show.emplace_back(id);
  } else {
    // An empty settingOn function is allowed and simply adds no rows. The rows matter for widgets
    // that the caller's controls do not list.
    for (const auto& row : showActiveTabs())
      if (in.settingOn && in.settingOn(row.setting))
        for (auto id : row.widgets) show.emplace_back(id);
    show.insert(show.end(), in.controls.begin(), in.controls.end());
    // Web links are left to internetLinkRule, and ids in keepAsTheyAre are left in their present
    // state. Both kinds end up in neither list, because the filter below also keeps them out of
    // the show list.
    for (auto id : uiKeepHidden())
      if (!contains(webLinkWidgets(), id) && !in.keepAsTheyAre.contains(id)) plan.hide.emplace_back(id);
  }
  // Duplicates are expected here: kMinimal names scr_previewPDF twice, the level menu is in both
  // the fixed pair and kMinimal, and active tabs can repeat.
  std::sort(show.begin(), show.end());
  show.erase(std::unique(show.begin(), show.end()), show.end());
  // The kKeepHidden filter comes last so that it covers ids from all sources, the level lists as
  // well as the caller's controls. Moving the strings is fine because show is not used again.
  for (auto& id : show)
    if (!contains(uiKeepHidden(), id)) plan.show.push_back(std::move(id));
  return plan;
}

// Changing sensitivity here writes the same state as the sensitivity rules. As lb_details,
// tb_details and tb_checklist also depend on c_includeillustrations, the rules have to be applied
// after a level switch if they are to have the last word on them.
void toggleUIdetails(UiPort& ui, std::string_view id, bool state) {
  if (contains(uiNoToggleVisible(), id))
    ui.setSensitive(id, state);
  else
    ui.setVisible(id, state);
}

// The order of the two loops is essential. Below level 6 a control that should stay is in both
// lists, so showing first and hiding second would leave the window empty.
void applyLevelSwitch(UiPort& ui, const LevelSwitch& plan) {
  for (const auto& id : plan.hide) toggleUIdetails(ui, id, false);
  for (const auto& id : plan.show) toggleUIdetails(ui, id, true);
}

// ---- web links ----

LinkRule internetLinkRule(bool hideLinks, int level, bool internetAllowed) {
  // Entries are added in order of growing precedence and an id may occur twice. With links not
  // hidden at level 4, lb_reportBugs first gets true from the web links and then false from
  // kLevel6Online, so it ends up hidden.
  LinkRule rule;
  for (auto id : webLinkWidgets()) rule.visible.emplace_back(id, !hideLinks);
  for (auto id : kLevel6Only) rule.visible.emplace_back(id, level == 6);
  for (auto id : kLevel6Online) rule.visible.emplace_back(id, level == 6 && internetAllowed);
  for (auto id : kOnlineSensitive) rule.sensitive.emplace_back(id, internetAllowed);
  return rule;
}

// Entries must be applied front to back, since a later entry for the same id overrides an earlier
// one.
void applyLinkRule(UiPort& ui, const LinkRule& rule) {
  for (const auto& [id, on] : rule.visible) ui.setVisible(id, on);
  for (const auto& [id, on] : rule.sensitive) ui.setSensitive(id, on);
}

// Splits at the first slash after the scheme's double slash. The first part keeps the scheme and
// the second has neither its leading nor its trailing slashes, so a host followed by /a/b/ gives
// the path a/b. Without such a slash the whole text is returned as the first part and the path is
// empty.
std::pair<std::string, std::string> splitURL(std::string_view url) {
  std::size_t from = 0;
  // The search for the path starts behind the double slash; otherwise the slashes of the scheme
  // itself would be taken for the end of the host.
  if (auto scheme = url.find("//"); scheme != std::string_view::npos) from = scheme + 2;
  auto slash = url.find('/', from);
  if (slash == std::string_view::npos) return {std::string(url), ""};
  std::string_view rest = url.substr(slash + 1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  return {std::string(url.substr(0, slash)), std::string(rest)};
}

// No value means that the link keeps its original language, either because the user prefers that
// or because the code is not in the list of translated languages.
std::optional<std::string> helpLinkLanguage(std::string_view lang, bool useEngLinks) {
  if (useEngLinks || !contains(kTranslatedLanguages, lang)) return std::nullopt;
  return std::string(lang);
}

std::string translatedHelpLink(std::string_view url, const std::optional<std::string>& language,
                               std::string_view serviceDomain) {
  // The address is returned unchanged when there is no language, no service to go through, or when
  // it already contains the service's domain, which keeps a second call from wrapping it again.
  // Addresses containing /tree/ are left out as well.
  if (!language || serviceDomain.empty() || url.find(serviceDomain) != std::string_view::npos ||
      url.find("/tree/") != std::string_view::npos)
    return std::string(url);
  auto [host, path] = splitURL(url);
  // The host becomes a single label in front of the service domain, so its dots have to go: a.b.c
  // turns into a-b-c. Only the host part is changed, and dots in the path stay.
  std::replace(host.begin(), host.end(), '.', '-');
  return host + "." + std::string(serviceDomain) + "/" + path + "?_x_tr_sl=en&_x_tr_tl=" + *language +
         "&_x_tr_hl=en&_x_tr_pto=wapp&_x_tr_hist=true";
}

// ---- sensitivity ----

namespace {

// Returns the first rule with that key, so a key should have one row per table; a second row would
// be missed here although the dependant index would still use it. The pointer goes into the table
// and is null when the key is not found.
const SensitivityRule* findRule(const std::vector<SensitivityRule>& table, std::string_view k) {
  for (const auto& r : table)
    if (r.key == k) return &r;
  return nullptr;
}

// One key's say over one dependant: the key's rule in the sensitivity
// table and in the non-sensitivity table (either may be missing; for a
// radio group, the members that name the dependant).
struct KeySay {
  // A view and not a copy, as are the member names below, so the text of the rule tables has to
  // outlive the index.
  std::string_view key;
  std::vector<std::string_view> members, inverseMembers;  // radio members naming it, by table
  bool direct = false, inverse = false;                   // check key named in that table
};

// Every dependant and the keys that have a say over it, in table order.
const std::map<std::string_view, std::vector<KeySay>, std::less<>>& dependantKeys() {
  // Built on first use and constant afterwards. A row with an empty dependant list, such as
  // r_xrpos_below in the second table, leaves no trace in it.
  static const auto index = [] {
    std::map<std::string_view, std::vector<KeySay>, std::less<>> out;
    // Finds or creates the entry of one key for one dependant, so what both tables say under the
    // same key lands in one KeySay. The returned reference must be used at once: another call for
    // the same dependant may grow the vector and invalidate it.
    auto sayOf = [&](std::string_view dep, std::string_view key) -> KeySay& {
      auto& says = out[dep];
      for (auto& s : says)
        if (s.key == key) return s;
      says.push_back(KeySay{key, {}, {}, false, false});
      return says.back();
    };
    // The sensitivity table is read first and the reverse table second, so a KeySay made by the
    // first pass is completed by the second.
    for (bool inverse : {false, true}) {
      for (const auto& r : inverse ? kNonSensitivities : kSensitivities) {
        for (auto dep : r.dependants) (inverse ? sayOf(dep, r.key).inverse : sayOf(dep, r.key).direct) = true;
        for (const auto& [member, deps] : r.members)
          for (auto dep : deps)
            (inverse ? sayOf(dep, r.key).inverseMembers : sayOf(dep, r.key).members).push_back(member);
      }
    }
    return out;
  }();
  return index;
}

// A dependant that either of its keys makes usable (the front-matter
// overwrite of an import: with the front matter or with the cover).
constexpr std::string_view kEitherKey[] = {"c_oth_OverwriteFrtMatter"};

// What one key says of a dependant: no value when the window lacks the key
// (a dialog not built yet).
// The non-sensitivity table decides over the sensitivity table for a
// widget both name under one key (the spacing of blended notes).
std::optional<bool> keyVerdict(const WidgetPresent& present, const KeySay& say, const SettingProbe& get,
                               std::string_view stateKey, const std::optional<SettingValue>& state) {
  // A state supplied for the key wins over both the presence test and get, so a key can be judged
  // by its new value before get reports it. An empty result means unknown, which is different from
  // off.
  auto on = [&](std::string_view id) -> std::optional<bool> {
    if (id == stateKey && state) return truthy(*state);
    if (!present(id)) return std::nullopt;
    return truthy(get(id));
  };
  // Members the window lacks are skipped. If none is present the result stays empty; if at least
  // one is, it is true as soon as one present member is on.
  auto anyOn = [&](const std::vector<std::string_view>& members) -> std::optional<bool> {
    std::optional<bool> out;
    for (auto m : members)
      if (auto v = on(m)) out = out.value_or(false) || *v;
    return out;
  };
  // Later steps overwrite earlier ones, and the reverse table does so only when it has an answer.
  // For l_internote under r_xrpos: with r_xrpos_centre chosen both tables say usable; with
  // r_xrpos_blend both say not usable; with r_xrpos_below the first says no, but the second says
  // yes and decides.
  std::optional<bool> verdict;
  if (say.direct) verdict = on(say.key);
  if (!say.members.empty()) verdict = anyOn(say.members);
  if (say.inverse)
    if (auto v = on(say.key)) verdict = !*v;
  if (!say.inverseMembers.empty())
    if (auto v = anyOn(say.inverseMembers)) verdict = !*v;
  return verdict;
}

// Whether a dependant is usable: every key that has a say lets it be (for
// the few that either of two keys opens, one is enough).  Keys the window
// lacks have no say; a dependant no key decides is left as it is.
std::optional<bool> dependantVerdict(const WidgetPresent& present, std::string_view dep, const std::vector<KeySay>& says,
                                     const SettingProbe& get, std::string_view stateKey,
                                     const std::optional<SettingValue>& state) {
  // For the ids in kEitherKey the verdicts are joined with or, for the rest with and.
  const bool either = std::find(std::begin(kEitherKey), std::end(kEitherKey), dep) != std::end(kEitherKey);
  std::optional<bool> out;
  for (const auto& say : says) {
    auto v = keyVerdict(present, say, get, stateKey, state);
    if (!v) continue;
    // The first verdict is taken as it is and later ones are combined with it. For r_fnpos_column,
    // footnotes on and c_doublecolumn off gives false; for c_oth_OverwriteFrtMatter the same pair
    // of verdicts, one true and one false, gives true.
    out = !out ? *v : either ? (*out || *v) : (*out && *v);
  }
  return out;
}

// The defaults for stateKey and state mean that no key is overridden and all values come from get.
// Callers with a changed key pass both.
void applyDependant(UiPort& ui, const WidgetPresent& present, std::string_view dep, const SettingProbe& get,
                    const std::set<std::string, std::less<>>& locked, std::string_view stateKey = {},
                    const std::optional<SettingValue>& state = std::nullopt) {
  // Locked controls are skipped before a verdict is sought, so a lock outranks the rules. Widgets
  // that do not exist are skipped too, which lets callers pass ids of dialogs that are not there.
  if (locked.contains(dep) || !present(dep)) return;
  const auto& index = dependantKeys();
  auto it = index.find(dep);
  if (it == index.end()) return;
  if (auto v = dependantVerdict(present, dep, it->second, get, stateKey, state)) ui.setSensitive(dep, *v);
}

// Uses the caller's presence test when one is given and otherwise asks the port.
WidgetPresent presentIn(const UiPort& ui, const WidgetPresent& present) {
  if (present) return present;
  // The function holds a reference to the port, so it must not be kept longer than the port lives.
  // The callers here use it within a single call.
  return [&ui](std::string_view id) { return ui.exists(id); };
}

// Appends to the list without repeating an id, keeping table order. It is called for both tables
// with the same list, so l_internote, named under r_xrpos in each, is handled once.
void dependantsOf(const SensitivityRule& rule, std::vector<std::string_view>& out) {
  auto add = [&](std::string_view id) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  for (auto id : rule.dependants) add(id);
  for (const auto& [member, deps] : rule.members)
    for (auto id : deps) add(id);
}

}  // namespace

// Called when one key changes: refreshes the controls that key has a say over and returns its
// state. A key in neither table changes nothing but still gets its state returned. For a radio
// group, k is the group key, and the choice itself is read from the members through get, so get
// must already report the new choice.
SensiResult sensiVisible(UiPort& ui, std::string_view k, const SettingProbe& get,
                         const std::set<std::string, std::less<>>& locked, const SensiOptions& opts) {
  SensiResult out;
  // A state passed in the options replaces the stored value, both in the result and in the
  // verdicts below.
  out.state = opts.state ? *opts.state : get(k);
  const SensitivityRule* first = findRule(sensitivities(), k);
  const SensitivityRule* second = findRule(nonsensitivities(), k);
  // Each dependant of the key as all its keys decide it: a control under
  // two switches is usable only when both let it be.
  std::vector<std::string_view> deps;
  if (first) dependantsOf(*first, deps);
  if (second) dependantsOf(*second, deps);
  const WidgetPresent present = presentIn(ui, opts.present);
  for (auto dep : deps) applyDependant(ui, present, dep, get, locked, k, out.state);
  // Only names the control to focus and does not move the focus. It takes the first dependant of a
  // check key from the sensitivity table, so the order inside a row matters; the name is given
  // whether the key is on or off.
  if (opts.focus && first && !first->isRadio() && k.starts_with("c_") && !first->dependants.empty())
    out.focus = std::string(first->dependants.front());
  return out;
}

// Visits each dependant once with all its keys, so the outcome does not depend on the order of the
// visits. Rules for absent widgets are passed over.
void applyAllSensitivities(UiPort& ui, const SettingProbe& get, const std::set<std::string, std::less<>>& locked,
                           const WidgetPresent& present) {
  const WidgetPresent known = presentIn(ui, present);
  for (const auto& [dep, says] : dependantKeys()) applyDependant(ui, known, dep, get, locked);
}

// The ids are dependants to be judged again, not keys that changed. An id that no rule names is
// left as it is.
void applySensitivitiesOf(UiPort& ui, const std::set<std::string, std::less<>>& ids, const SettingProbe& get,
                          const std::set<std::string, std::less<>>& locked, const WidgetPresent& present) {
  const WidgetPresent known = presentIn(ui, present);
  for (const auto& id : ids) applyDependant(ui, known, id, get, locked);
}

// The tables are keyed by radio group, for example r_xrpos, so a member's id has to be turned into
// its group before it is looked up. Other ids come back unchanged.
std::string sensitivityKey(std::string_view wid) {
  if (auto radio = radioMember(wid)) return radio->groupId();
  return std::string(wid);
}

// ---- tab label colours ----

std::vector<std::pair<std::string, std::string>> tabLabels(
    const SettingProbe& get, const std::function<bool(std::string_view)>& exists,
    const std::function<bool(std::string_view)>& visible,
    const std::function<std::string(std::string_view)>& translate) {
  // Escaping happens after translation and before the colour tag is added, so special characters
  // in a translation show as text while the tag still works as markup.
  auto part = [&](std::string_view text, bool active) {
    std::string t = escapeMarkup(translate(text));
    if (!active) return t;
    return "<span color=\"" + std::string(activeTabColour) + "\">" + t + "</span>";
  };
  auto on = [&](std::string_view id) { return truthy(get(id)); };
  auto anyOn = [&](std::initializer_list<std::string_view> ids) {
    return std::any_of(ids.begin(), ids.end(), [&](std::string_view id) { return on(id); });
  };
  // All rows are worked out before the existence test, so get is asked about their settings even
  // when a label is absent.
  struct Row {
    std::string_view label, text;
    bool active;
  };
  const Row rows[] = {
      {"lb_Peripherals", "Peripherals", anyOn({"c_inclFrontMatter", "c_autoToC", "c_frontmatter", "c_inclBackMatter"})},
      {"lb_Pictures", "Pictures", on("c_includeillustrations")},
      {"lb_Diglot", "Diglot", on("c_diglot")},
      {"lb_Finishing", "Finishing", settingText(get("fcb_pagesPerSpread")) != "1"},
      {"lb_xrefs", "Cross-References", on("c_useXrefList")},
      {"lb_Cover", "Cover", on("c_makeCoverPage")},
      {"lb_Advanced", "Advanced",
       anyOn({"c_processScript", "c_useFolioproofChanges", "c_usePreModsTex", "c_useModsTex", "c_useCustomSty",
              "c_useModsSty", "c_interlinear"})},
  };
  std::vector<std::pair<std::string, std::string>> out;
  // Labels the window lacks are left out of the result, so the caller gets pairs only for labels
  // that exist.
  for (const auto& r : rows)
    if (exists(r.label)) out.emplace_back(r.label, part(r.text, r.active));
  // The two words are translated and coloured separately, so active colour fonts highlight Fonts
  // but not Scripts. In the notes label below, by contrast, the plus sign is part of the text that
  // is translated.
  if (exists("lb_Font")) out.emplace_back("lb_Font", part("Fonts", on("c_colorfonts")) + "+" + part("Scripts", false));
  if (exists("lb_NotesRefs"))
    out.emplace_back("lb_NotesRefs", part("Notes+", false) + part("Refs", on("c_useXrefList")));
  if (exists("lb_TabsBorders")) {
    bool tabs = visible("fr_tabs"), borders = visible("fr_borders");
    // With neither frame visible both words are used. This also guarantees that parts has at least
    // one entry, which the front call below relies on.
    if (!tabs && !borders) tabs = borders = true;
    std::vector<std::string> parts;
    if (tabs) parts.push_back(part("Tabs", on("c_thumbtabs")));
    if (borders) parts.push_back(part("Borders", on("c_useOrnaments")));
    std::string markup = parts.front();
    // Starts at 1 because the first part is already in the markup; the plus sign therefore appears
    // only when both words do.
    for (std::size_t i = 1; i < parts.size(); ++i) markup += "+" + parts[i];
    out.emplace_back("lb_TabsBorders", markup);
  }
  return out;
}

// ---- lock painting ----

void paintLock(UiPort& ui, LockState& state, const RadioGroups& radios, std::string_view wid, bool lock,
               bool editableOverride) {
  // Collects the ids to treat: the members of a radio group, or else the widget itself.
  std::vector<std::string> ids;
  // A group has no widget of its own name to paint, so r_xrpos is looked up as xrpos and spread
  // over ids such as r_xrpos_centre. A single member skips this, and a group not found in radios
  // falls back to the id as given.
  if (wid.starts_with("r_") && !radioMember(wid)) {
    if (auto it = radios.find(wid.substr(2)); it != radios.end())
      for (const auto& m : it->second) ids.push_back(std::string(wid) + "_" + m);
  }
  if (ids.empty()) ids.emplace_back(wid);
  for (const auto& id : ids) {
    if (!ui.exists(id)) continue;
    // The override is tested first, so a control that may still be edited is highlighted and not
    // greyed even when lock is true. With both flags false nothing happens; undoing is the work of
    // unpaintUnlock.
    if (editableOverride) {
      state.painted.insert(id);
      // A text buffer carries no style class.
      if (!id.starts_with("txbf_")) ui.addClass(id, "highlighted");
    } else if (lock) {
      // Only a control that was usable goes into locked, because unpaintUnlock makes everything in
      // that set usable again.
      if (ui.isSensitive(id)) {
        ui.setSensitive(id, false);
        state.locked.insert(id);
      } else {
        // Already greyed for some other reason. Remembering it apart lets fixed protect it from
        // the rules during the lock without the unlock switching it on by mistake.
        state.held.insert(id);
      }
    }
  }
}

// Reverses what paintLock recorded and empties the state, so a second call in a row does nothing.
void unpaintUnlock(UiPort& ui, LockState& state) {
  for (const auto& id : state.painted)
    if (!id.starts_with("txbf_")) ui.removeClass(id, "highlighted");
  // This does not ask the sensitivity tables. If a key changed during the lock, the rules have to
  // be applied afterwards to grey its dependants again; the held controls also keep their present
  // state until then.
  for (const auto& id : state.locked) ui.setSensitive(id, true);
  state.painted.clear();
  state.locked.clear();
  state.held.clear();
}

// The set to pass as locked to the sensitivity functions while a lock is on. Passing the locked
// member alone would let a rule make a held control usable in the middle of a lock. The result is
// a copy, so it does not follow later changes to the state.
std::set<std::string, std::less<>> LockState::fixed() const {
  if (held.empty()) return locked;
  std::set<std::string, std::less<>> out = locked;
  out.insert(held.begin(), held.end());
  return out;
}

}  // namespace vellumix
