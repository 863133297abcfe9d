/*
 * Holds the fixed table of document templates, decides by extension whether a path can be opened,
 * and keeps the factories from which the templates are made. The register functions fill the
 * factory table, and the application reads it when it creates its templates, so a registration has
 * to come before that. The list of extensions that open is separate from the table's dialog
 * extensions: .dtn is accepted though no row offers it.
 */
#include "DocTemplates.h"

#include <array>

namespace {

constexpr std::array<LorvaneTemplateRow, 6> kTemplates{{
    {124,
     u"\nADC data\nADC data\nData files (*.anp;*.ana)\n.anp;.ana\nLorvaneAnp.Document\nLorvaneAnp.Document",
     "Point 1203_2_EXIT", u".anp;.ana"},
    {123, u"\nResult\nLorvane\nResults files (*.gru;*.grx)\n.gru;.grx\nLorvane.Document\nLorvane.Document",
     "Point 1203_1_EXIT", u".gru;.grx;.sgy"},
    {122, u"\nResult\nLorvane\nRange files (*.dtu;*.dtx)\n.dtu;.dtx\nLorvane.Document\nLorvane.Document",
     "Point 1203_3_EXIT", u".dtu;.dtx"},
    {126, nullptr, "Point 1203_4_EXIT", u""},
    {125, u"\nResult\nLorvane\nSpreadsheet (*.xls)\n.xls\nLorvane.Document\nLorvane.Document",
     "Point 1203_5_EXIT", u""},
    {127, u"\nResult\nLorvane\nComma-Separated Values (*.csv)\n.csv\nLorvane.Document\nLorvane.Document",
     "Point 1203_6_EXIT", u""},
}};

// The readers: the document's own (text tables, the signal pair) and the
// spectrogram control's (its result files and SEG-Y).
constexpr std::array<std::u16string_view, 8> kOpened{u".anp", u".ana", u".dtu", u".dtx",
                                                     u".dtn", u".gru", u".grx", u".sgy"};

// Folds ASCII letters only, which is enough for the extensions compared here.
char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

} // namespace

std::span<const LorvaneTemplateRow> LorvaneTemplates() {
    return kTemplates;
}

// Compares the end of the path with each extension, which must be written in lower case in
// kOpened. For "A.GRU" the last four characters fold to ".gru" and match; "a.xls" matches none.
bool LorvaneOpensKind(std::u16string_view path) {
    for (std::u16string_view ext : kOpened) {
        if (path.size() < ext.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < ext.size() && same; ++i)
            same = lower(path[path.size() - ext.size() + i]) == ext[i];
        if (same) return true;
    }
    return false;
}

// A local static is constructed on first use, so registrations from static initialisers in other
// sources find it ready whatever order they run in.
LorvaneClassTable& LorvaneClasses() {
    static LorvaneClassTable table;
    return table;
}

void RegisterLorvaneDocument(CDocTemplate::DocFactory document) {
    if (document) LorvaneClasses().document = std::move(document);
}

void RegisterLorvaneView(CDocTemplate::ViewFactory view) {
    if (view) LorvaneClasses().view = std::move(view);
}

void RegisterLorvaneImport(std::function<void()> importCommand) {
    if (importCommand) LorvaneClasses().importCommand = std::move(importCommand);
}
