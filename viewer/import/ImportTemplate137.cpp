// Dialog template 137, "Импорт Данных", in dialog units. Items whose kind
// the dialog layer does not build (boxes, pickers, check boxes, the
// up-down, the status line) are made by the dialog at their rectangles; the
// two hosted controls by their wrappers.
#include "ImportDlg.h"
#include "varnik/translation.h"

namespace {
// The texts in the language chosen at start-up (the template is made once).
std::u16string T(const char16_t* text) {
    return TranslateText(std::u16string_view(text));
}
} // namespace

const DialogTemplate& ImportTemplate137() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 137;
        d.caption = TranslateText(std::u16string_view(u"Импорт Данных"));
        d.cx = 188;
        d.cy = 187;
        d.style = 0x00C00000; // caption
        d.face = u"VARNIK";
        d.pointSize = 8;
        d.items = {
            {-1, "STATIC", T(u"Источник"), 7, 8, 33, 8, 0},
            {CImportDlg::kSource, "COMBOBOX_EDIT_SORTED", u"", 49, 7, 132, 43, 0},
            {-1, "STATIC", T(u"Канал"), 7, 24, 22, 8, 0},
            {CImportDlg::kChannel, "COMBOBOX_LIST_SORTED", u"", 49, 23, 132, 103, 0},
            {-1, "GROUPBOX", u"", 7, 37, 174, 76, 0},
            {CImportDlg::kLimit, "AUTOCHECKBOX", T(u"Ограничить по времени"), 12, 44, 97, 10, 0},
            {CImportDlg::kByTime, "AUTOCHECKBOX_HIDDEN", T(u"По времени"), 130, 38, 51, 10, 0},
            {-1, "STATIC", T(u"От"), 13, 59, 10, 8, 0},
            {CImportDlg::kFromDate, "DATEPICKER_LONG", u"", 25, 56, 89, 15, 0},
            {CImportDlg::kFromTime, "TIMEPICKER", u"", 123, 56, 50, 15, 0},
            {-1, "STATIC", T(u"До"), 13, 76, 10, 8, 0},
            {CImportDlg::kToDate, "DATEPICKER_LONG", u"", 25, 74, 89, 15, 0},
            {CImportDlg::kToTime, "TIMEPICKER", u"", 123, 74, 50, 15, 0},
            {-1, "STATIC", T(u"Продолжительность"), 14, 95, 71, 8, 0},
            {CImportDlg::kDuration, "EDIT", u"", 88, 92, 77, 14, 0},
            {CImportDlg::kUpDown, "UPDOWN", u"", 126, 92, 14, 14, 0},
            {-1, "STATIC", u"c", 169, 95, 8, 8, 0},
            {-1, "GROUPBOX", u"", 7, 115, 174, 33, 0},
            {CImportDlg::kAverage, "AUTOCHECKBOX", T(u"Усреднять, как"), 12, 114, 65, 10, 0},
            {CImportDlg::kKind, "COMBOBOX_LIST_SORTED", u"", 14, 127, 66, 69, 0},
            {-1, "STATIC", T(u"за"), 88, 129, 11, 11, 0},
            {CImportDlg::kInterval, "COMBOBOX_EDIT", u"", 107, 127, 67, 125, 0},
            {IDCANCEL, "BUTTON", T(u"Отмена"), 78, 153, 47, 16, 0},
            {IDOK, "DEFPUSHBUTTON", T(u"Импорт"), 134, 153, 47, 16, 0},
            {CImportDlg::kDataServer, std::string(CDSRV::kClassId), u"", 7, 159, 45, 12, 0},
            {CImportDlg::kDirectories, std::string(CDDurnel::kClassId), u"", 7, 148, 40, 10, 0},
            {CImportDlg::kStatus, "STATUSBAR", u"", 7, 173, 174, 7, 0},
        };
        return d;
    }();
    return t;
}
