// The colour settings sheet's two pages on a notebook, their swatches as
// hosted push buttons, and the colour dialog.
#include "colour_sheet.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cstdlib>

#include "hosted_ctrl.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/dialog.h"

using varnik::com::Variant;

namespace quillmar {

namespace {

wxString W(const char* s) {
    // The translated text must be UTF-8, as the captions in this source are; it is decoded
    // explicitly, so the result does not depend on the locale.
    return wxString::FromUTF8(TranslateText(s));
}
Variant num(int v) {
    return Variant(int32_t(v));
}
// A value that does not convert to a 32-bit integer reads as 0, which a caller cannot tell from a
// real 0.
int integer(const Variant& v) {
    Variant o;
    return v.changeType(varnik::com::VarType::I4, o) == 0 ? int(o.asInt()) : 0;
}

// Page 2's swatches and the colour index each stands for.
constexpr std::pair<int, int> kShellSwatches[14] = {{1200, 0},  {1199, 1},  {1201, 2},  {1202, 3}, {1203, 4},
                                                    {1204, 5},  {1205, 6},  {1206, 7},  {1207, 8}, {1209, 9},
                                                    {1208, 10}, {1210, 11}, {1225, 12}, {1226, 13}};
// Page 1's swatches. The channel and marker swatches each stand for several colours, and the
// choice beside them decides which one is shown and edited.
constexpr int kChannelSwatch = 1211, kMarkerSwatch = 1212, kDelaySwatch = 1228, kBackSwatch = 1213,
              kGridSwatch = 1214;

// Position of a swatch's top left corner; its size is fixed at 12 by 12 units in Build.
struct Place {
    int id, x, y;
};
// Page 2's swatches in dialog units, with the caption beside each.
constexpr Place kShellPlaces[14] = {{1200, 12, 30},   {1199, 12, 12},  {1201, 12, 48},  {1202, 12, 126},
                                    {1203, 12, 144},  {1204, 12, 78},  {1205, 12, 96},  {1206, 126, 78},
                                    {1207, 126, 96},  {1209, 126, 30}, {1208, 126, 12}, {1210, 126, 48},
                                    {1225, 126, 125}, {1226, 126, 144}};
// Matched to kShellPlaces by position, not by id, so the two tables must be reordered together.
constexpr const char* kShellCaptions[14] = {
    "Цвета фона",  "Цвет текста", "Цвет нажатой", "Цвет текста", "Цвет фона",    "Цвет текста", "Цвет фона",
    "Цвет текста", "Цвет фона",   "Цвета фона",   "Цвет текста", "Цвет нажатой", "Цвет текста", "Цвет фона"};
// A titled frame on page 2. The width is 108 units for each, so only the height is kept; the
// lowest frames end at 114 + 48 = 162 of the page's 167 units.
struct Group {
    const char* title;
    int x, y, h;
};
constexpr Group kShellGroups[6] = {
    {"Заголовочные кнопки", 6, 0, 66}, {"Надписи", 6, 114, 48}, {"Поля ввода", 6, 66, 48},
    {"Поля выбора", 120, 66, 48},      {"Кнопки", 120, 0, 66},  {"Неактивные элементы", 120, 114, 48}};

} // namespace

// --- the model ---

void ColourSheetModel::Load(const COscColor& c) {
    // This order is a contract with SwatchColour: 0 to 2 are the channels, 3 and 4 the markers,
    // then delay, background and grid.
    display = {c.channel[0], c.channel[1], c.channel[2], c.markerX, c.markerY, c.delay, c.background, c.grid};
    const KindColours &head = c.on[kHeadButtons], &labels = c.on[kLabels], &ind = c.on[kIndicators],
                      &reg = c.on[kRegulators], &func = c.on[kFuncButtons], &off = c.off[kRegulators];
    // The positions here are the indices in kShellSwatches: swatch 1208 maps to 10, which is the
    // function buttons' text. Inserting a colour in the middle would shift the later swatches onto
    // wrong colours.
    shell = {head.face, head.text, head.pressed, labels.text, labels.face,  ind.text, ind.face,
             reg.text,  reg.face,  func.face,    func.text,   func.pressed, off.text, off.face};
    displayChanged.fill(false);
    shellChanged.fill(false);
    // Each run starts at channel entry 1 and the first marker entry, whatever was selected the
    // last time.
    channel = 1;
    marker = 0;
}

// Translates a swatch id into the array (page2 selects shell, otherwise display) and the position
// in it. The answer for the channel and marker swatches depends on the current selection, so it
// must be asked anew after a selection changes. On false the index must not be used.
bool ColourSheetModel::SwatchColour(int swatch, bool& page2, int& index) const {
    page2 = false;
    switch (swatch) {
    case kChannelSwatch:
        index = channel;
        return channel >= 0 && channel <= 2;
    case kMarkerSwatch:
        // Marker entry 0 gives index 3 (markerX) and entry 1 gives index 4 (markerY).
        index = 3 + (marker == 1 ? 1 : 0);
        return true;
    case kDelaySwatch:
        index = 5;
        return true;
    case kBackSwatch:
        index = 6;
        return true;
    case kGridSwatch:
        index = 7;
        return true;
    default:
        break;
    }
    // Only ids that are not page 1 swatches get here, so a match belongs to page 2.
    for (auto [id, i] : kShellSwatches)
        if (id == swatch) {
            page2 = true;
            index = i;
            return true;
        }
    return false;
}

// --- the colour dialog ---

std::optional<uint32_t> PickColor(wxWindow*, uint32_t initial) {
    // The custom colours the user made, for the life of the process.
    static wxColourData data = [] {
        wxColourData d;
        d.SetChooseFull(true);
        return d;
    }();
    // Colours are packed with red in the low byte: 0x008000 unpacks to red 0, green 128, blue 0.
    // The return statement packs them the same way.
    data.SetColour(wxColour(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF));
    wxColourDialog dialog(nullptr, &data);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    // Copied back only after OK, so custom colours defined in a cancelled dialog are not carried
    // into the next one.
    data = dialog.GetColourData();
    const wxColour c = data.GetColour();
    return uint32_t(c.Red()) | uint32_t(c.Green()) << 8 | uint32_t(c.Blue()) << 16;
}

// --- the sheet ---

CKOscPropSheet::CKOscPropSheet(wxWindow* parent) : m_pParent(parent) {}

CKOscPropSheet::~CKOscPropSheet() {
    // The hosted controls were created on the dialog's pages, so they are released before the
    // window that contains them is destroyed.
    m_Swatches.clear();
    if (m_pDialog) m_pDialog->Destroy();
}

// Creates the window once; DoModal reuses it on later runs. False means that at least one swatch
// could not be created, and the caller then has to discard the half-built dialog.
bool CKOscPropSheet::Build() {
    DialogTemplate t;
    t.face = u"MS Shell Dlg";
    t.pointSize = 8;
    // Converts dialog units to pixels with the template's font, so the layout scales with that
    // font; t must have its face and size set before the first call.
    auto px = [&](int x, int y, int cx, int cy) {
        const CRect r = varnik::ui::dialogToPixels(t, x, y, cx, cy);
        return std::pair{wxPoint(r.left, r.top), wxSize(r.Width(), r.Height())};
    };
    m_pDialog = new wxDialog(m_pParent, wxID_ANY, W("Свойства"));
    auto* book = new wxNotebook(m_pDialog, wxID_ANY);
    auto* page1 = new wxPanel(book);
    auto* page2 = new wxPanel(book);
    const auto size1 = px(0, 0, 232, 154).second, size2 = px(0, 0, 232, 167).second;
    page1->SetMinSize(size1);
    page2->SetMinSize(size2);
    book->AddPage(page1, W("Цвета дисплея"), true);
    book->AddPage(page2, W("Цвета оболочки"));
    auto box = [&](wxWindow* page, const char* title, int x, int y, int cx, int cy) {
        auto [p, s] = px(x, y, cx, cy);
        new wxStaticBox(page, wxID_ANY, W(title), p, s);
    };
    auto label = [&](wxWindow* page, const char* text, int x, int y, int cx, int cy) {
        auto [p, s] = px(x, y, cx, cy);
        new wxStaticText(page, wxID_ANY, W(text), p, s);
    };
    bool ok = true;
    // Creates one hosted button and stores it under its id. A failure only clears ok, so the rest
    // of the page is still laid out and the result is judged once at the end.
    auto swatch = [&](wxWindow* page, int id, int x, int y) {
        const CRect r = varnik::ui::dialogToPixels(t, x, y, 12, 12);
        auto c = std::make_unique<CHostedCtrl>();
        // The handler keeps a pointer to this sheet, so the sheet must outlive its controls;
        // events other than Click are ignored.
        auto handler = [this, id](varnik::com::DispId, const std::string& name, std::span<Variant>) {
            if (name == "Click") OnSwatch(id);
        };
        if (!CreateHostedControl(*c, ItemKind::Button, page, {r.left, r.top, r.right, r.bottom}, id,
                                 handler)) {
            ok = false;
            return;
        }
        c->Put("Caption", Variant(u" "));
        c->Put("ClrText", Variant(uint32_t(0x008000)));
        c->Put("FontFace", Variant(u"Arial Cyr"));
        c->Put("Bold", num(1));
        c->Put("PressStyle", num(0));
        // Ownership passes to the map only after the control is set up; Paint and SwatchFace find
        // it there by id.
        m_Swatches[id] = std::move(c);
    };
    // Page 1.
    box(page1, "Канал", 6, 6, 108, 30);
    box(page1, "Курсоры", 120, 6, 108, 30);
    {
        auto [p, s] = px(31, 18, 72, 12);
        // Only the width comes from the dialog units; -1 leaves the height to the platform. The
        // entries' order matters, since the selected position is used directly as the channel's
        // colour index.
        m_pChannels = new wxChoice(page1, 1231, p, wxSize(s.GetWidth(), -1));
        for (const char* e : {" Матем", "1", "2"})
            m_pChannels->Append(W(e));
        m_pChannels->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { SelectChannel(e.GetSelection()); });
    }
    {
        auto [p, s] = px(144, 18, 72, 12);
        // The entry's position becomes the model's marker, so the first entry must stay the
        // markerX colour.
        m_pMarkers = new wxChoice(page1, 1232, p, wxSize(s.GetWidth(), -1));
        for (const char* e : {"Вертикальные", "Горизонтальные"})
            m_pMarkers->Append(W(e));
        m_pMarkers->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { SelectMarker(e.GetSelection()); });
    }
    swatch(page1, kChannelSwatch, 13, 18);
    swatch(page1, kMarkerSwatch, 126, 18);
    swatch(page1, kDelaySwatch, 12, 50);
    label(page1, "Цвет маркера задержки", 30, 47, 72, 18);
    swatch(page1, kBackSwatch, 126, 48);
    label(page1, "Цвет фона", 144, 50, 68, 8);
    swatch(page1, kGridSwatch, 12, 72);
    label(page1, "Цвет сетки", 30, 74, 71, 8);
    // Page 2.
    for (const Group& g : kShellGroups)
        box(page2, g.title, g.x, g.y, 108, g.h);
    for (int i = 0; i < 14; ++i) {
        swatch(page2, kShellPlaces[i].id, kShellPlaces[i].x, kShellPlaces[i].y);
        // The caption starts 18 units right of the swatch: 12 for the swatch itself and 6 of gap.
        label(page2, kShellCaptions[i], kShellPlaces[i].x + 18, kShellPlaces[i].y + 2, 80, 8);
    }
    if (!ok) return false;
    // OK and Cancel; the sheet has no Apply and no Help.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(book, 1, wxEXPAND | wxALL, 4);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* okButton = new wxButton(m_pDialog, wxID_OK, "OK");
    auto* cancel = new wxButton(m_pDialog, wxID_CANCEL, W("Отмена"));
    // The handlers do not skip the event, so wxDialog's own button handling does not run and the
    // sheet ends only through End, with IDOK or IDCANCEL as the result.
    okButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(IDOK); });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(IDCANCEL); });
    buttons->Add(okButton, 0, wxALL, 4);
    buttons->Add(cancel, 0, wxALL, 4);
    sizer->Add(buttons, 0, wxALIGN_RIGHT);
    m_pDialog->SetSizerAndFit(sizer);
    // Closing by the title bar counts as Cancel. The window is not destroyed, so the next DoModal
    // can show it again.
    m_pDialog->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(IDCANCEL); });
    return true;
}

// Pushes the model's current colour into the control. An unknown id or a swatch that was not
// created is passed over silently, so callers need not check first.
void CKOscPropSheet::Paint(int swatch) {
    auto i = m_Swatches.find(swatch);
    if (i == m_Swatches.end()) return;
    bool page2 = false;
    int index = 0;
    if (!m_Model.SwatchColour(swatch, page2, index)) return;
    i->second->Put("ClrBgr",
                   Variant(page2 ? m_Model.shell[std::size_t(index)] : m_Model.display[std::size_t(index)]));
}

// Reads the colour back from the control rather than from the model, so it tells what the swatch
// was really given. An absent swatch gives 0, the same as black.
uint32_t CKOscPropSheet::SwatchFace(int swatch) const {
    auto i = m_Swatches.find(swatch);
    return i == m_Swatches.end() ? 0u : uint32_t(integer(i->second->Get("ClrBgr")));
}

// Runs the sheet on a copy of the colours held in the model; the argument is not changed, and the
// caller takes the edits from the model according to the result. The optional drive function
// operates the open sheet in place of a user.
int CKOscPropSheet::DoModal(const COscColor& colours, std::function<void(CKOscPropSheet&)> drive) {
    m_Model.Load(colours);
    if (!m_pDialog && !Build()) {
        // The same order as in the destructor. Clearing the pointer makes the next call build the
        // dialog again instead of showing an incomplete one.
        m_Swatches.clear();
        if (m_pDialog) m_pDialog->Destroy();
        m_pDialog = nullptr;
        return IDCANCEL; // nothing is applied
    }
    // The controls may still show the previous run, so selections and swatches are refreshed from
    // the newly loaded model. Setting a wxChoice selection from code sends no event.
    m_pChannels->SetSelection(m_Model.channel);
    m_pMarkers->SetSelection(m_Model.marker);
    for (auto& [id, c] : m_Swatches)
        Paint(id);
    // Both are reset before anything can call End, otherwise the ended flag of an earlier run
    // would make End ignore this one.
    m_nResult = IDCANCEL;
    m_bEnded = false;
    if (drive) {
        // Queued rather than called, because ShowModal blocks: the function runs once the modal
        // loop handles events, when End can close the dialog. The lambda holds its own copy of
        // drive.
        m_pDialog->CallAfter([this, drive] { drive(*this); });
    } else if (std::getenv("VARNIK_NONINTERACTIVE")) {
        // Without a user nobody could close the dialog, so the run ends as cancelled before it is
        // shown.
        End(IDCANCEL);
        return m_nResult;
    }
    m_pDialog->ShowModal();
    return m_nResult;
}

void CKOscPropSheet::End(int result) {
    // Only the first call counts: a later close or button event cannot replace the result or end
    // the modal loop twice.
    if (m_bEnded) return;
    m_bEnded = true;
    m_nResult = result;
    // EndModal is valid only while the dialog is modal; in the non-interactive run it has not been
    // shown yet.
    if (m_pDialog && m_pDialog->IsModal()) m_pDialog->EndModal(result);
}

// Serves both the user's choice and calls from code. An entry out of range, including the -1 of an
// empty selection, changes nothing.
void CKOscPropSheet::SelectChannel(int entry) {
    if (entry < 0 || entry > 2) return;
    m_Model.channel = entry;
    if (m_pChannels) m_pChannels->SetSelection(entry);
    // The swatch now stands for another colour index, so it must be repainted after the model has
    // changed.
    Paint(kChannelSwatch);
}

void CKOscPropSheet::SelectMarker(int entry) {
    if (entry < 0 || entry > 1) return;
    m_Model.marker = entry;
    if (m_pMarkers) m_pMarkers->SetSelection(entry);
    // Painting looks up the index through the model's marker, so it has to follow the assignment
    // above.
    Paint(kMarkerSwatch);
}

// Applies a choice without opening a dialog itself. No value means that the choice was cancelled,
// and the stored colour then stays as it was.
void CKOscPropSheet::Picked(int swatch, std::optional<uint32_t> chosen) {
    bool page2 = false;
    int index = 0;
    if (!m_Model.SwatchColour(swatch, page2, index)) return;
    auto& colour = page2 ? m_Model.shell[std::size_t(index)] : m_Model.display[std::size_t(index)];
    auto changed = page2 ? m_Model.shellChanged.begin() + index : m_Model.displayChanged.begin() + index;
    if (chosen) colour = *chosen;
    *changed = chosen.has_value();
    // Painted after the store, since Paint reads the colour from the model.
    Paint(swatch);
}

void CKOscPropSheet::OnSwatch(int swatch) {
    bool page2 = false;
    int index = 0;
    if (!m_Model.SwatchColour(swatch, page2, index)) return;
    const uint32_t now = page2 ? m_Model.shell[std::size_t(index)] : m_Model.display[std::size_t(index)];
    // The dialog opens on the swatch's present colour and blocks until it is answered; Picked then
    // looks the swatch up again by its id.
    Picked(swatch, PickColor(m_pDialog, now));
}

} // namespace quillmar
