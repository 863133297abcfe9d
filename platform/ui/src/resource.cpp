#include "varnik/ui/resource.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/gdi.h"

#include "varnik/os/text.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/cursor.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>

namespace {
template <class T> const T* findId(const std::vector<T>& v, int id) {
    for (const auto& x : v)
        if (x.id == id) return &x;
    return nullptr;
}
wxString wx(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
} // namespace

std::u16string ResourceTable::string(int id) const {
    auto it = strings.find(id);
    return it == strings.end() ? std::u16string() : it->second;
}
const DialogTemplate* ResourceTable::dialog(int id) const {
    return findId(dialogs, id);
}
const MenuTemplate* ResourceTable::menu(int id) const {
    return findId(menus, id);
}
const CursorTemplate* ResourceTable::cursor(int id) const {
    return findId(cursors, id);
}
const BitmapTemplate* ResourceTable::bitmap(int id) const {
    return findId(bitmaps, id);
}
const IconTemplate* ResourceTable::icon(int id) const {
    return findId(icons, id);
}

namespace varnik::ui {

wxCursor makeCursor(const CursorTemplate& t) {
    const int h = static_cast<int>(t.rows.size());
    const int w = h ? static_cast<int>(t.rows[0].size()) : 0;
    if (!w || !h) return wxCursor(wxCURSOR_ARROW);
    wxImage img(w, h);
    img.InitAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char c = x < static_cast<int>(t.rows[y].size()) ? t.rows[y][x] : ' ';
            unsigned char v = c == '#' ? 0 : 255;
            img.SetRGB(x, y, v, v, v);
            img.SetAlpha(x, y, c == ' ' ? 0 : 255);
        }
    img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, t.hotX);
    img.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, t.hotY);
    return wxCursor(img);
}

wxBitmap makeBitmap(const BitmapTemplate& t) {
    wxImage img(t.width, t.height);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * t.width + x;
            COLORREF c = i < t.pixels.size() ? t.pixels[i] : 0;
            img.SetRGB(x, y, GetRValue(c), GetGValue(c), GetBValue(c));
        }
    return wxBitmap(img);
}

wxBitmap makeIcon(const IconTemplate& t) {
    if (!t.xpm) return wxBitmap();
    wxImage img(t.xpm);
    return img.IsOk() ? wxBitmap(img) : wxBitmap();
}

CSize dialogBaseUnits(std::u16string_view face, int pointSize) {
    wxBitmap bmp(8, 8);
    wxMemoryDC mdc(bmp);
    CDC dc(mdc);
    LOGFONT lf;
    lf.lfHeight = -(pointSize * 96 + 36) / 72;
    lf.lfWeight = FW_NORMAL;
    setFaceName(lf, face);
    CFont f;
    f.CreateFontIndirect(&lf);
    dc.SelectObject(&f);
    CSize ext = dc.GetTextExtent(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return CSize((ext.cx / 26 + 1) / 2, ext.cy);
}

CRect dialogToPixels(const DialogTemplate& t, int x, int y, int cx, int cy) {
    CSize base = dialogBaseUnits(t.face, t.pointSize);
    auto px = [&](int v) { return v * base.cx / 4; };
    auto py = [&](int v) { return v * base.cy / 8; };
    return CRect(px(x), py(y), px(x) + px(cx), py(y) + py(cy));
}

DialogTemplate aboutBoxTemplate(std::u16string_view typeName, std::u16string_view version,
                                std::u16string_view secondLine) {
    DialogTemplate t;
    t.id = 1;
    t.caption = u"About " + std::u16string(typeName);
    t.cx = 260;
    t.cy = 55;
    t.style = 0x80C800C8;
    t.face = u"VARNIK";
    t.pointSize = 8;
    t.items = {
        {-1, "ICON", u"1", 10, 10, 20, 20, 0},
        {-1, "STATIC", std::u16string(typeName) + u", Version " + std::u16string(version), 40, 10, 170, 8, 0},
        {-1, "STATIC", std::u16string(secondLine), 40, 25, 170, 8, 0},
        {IDOK, "DEFPUSHBUTTON", u"OK", 220, 10, 32, 14, 0},
    };
    return t;
}

} // namespace varnik::ui

// ---- modal dialogs

CDialog::~CDialog() {
    if (dialog_) dialog_->Destroy();
}

void CDialog::build() {
    const CRect box = varnik::ui::dialogToPixels(template_, 0, 0, template_.cx, template_.cy);
    long style = (template_.style & 0x00C00000) ? wxDEFAULT_DIALOG_STYLE : wxBORDER_SIMPLE;
    dialog_ = new wxDialog(parent_, wxID_ANY, wx(template_.caption), wxDefaultPosition, wxDefaultSize, style);
    dialog_->SetClientSize(box.Width(), box.Height());
    for (const auto& it : template_.items) {
        const CRect r = varnik::ui::dialogToPixels(template_, it.x, it.y, it.cx, it.cy);
        wxPoint pos(r.left, r.top);
        wxSize size(r.Width(), r.Height());
        wxWindow* w = nullptr;
        if (it.kind == "EDIT") {
            long s = wxTE_PROCESS_ENTER;
            if ((it.style & 0x3) == 1) s |= wxTE_CENTRE;
            auto* tc = new wxTextCtrl(dialog_, it.id > 0 ? it.id : wxID_ANY, wx(it.text), pos, size, s);
            tc->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnOK(); });
            w = tc;
        } else if (it.kind == "ICON") {
            const IconTemplate* icon =
                resources_ ? resources_->icon(std::atoi(varnik::os::utf16ToUtf8(it.text).c_str())) : nullptr;
            const wxBitmap bmp = icon ? varnik::ui::makeIcon(*icon) : wxBitmap();
            // An icon keeps its own size at the item's top-left corner, as Windows draws it.
            if (bmp.IsOk()) w = new wxStaticBitmap(dialog_, wxID_ANY, bmp, pos);
        } else if (it.kind == "STATIC") {
            w = new wxStaticText(dialog_, wxID_ANY, wx(it.text), pos, size);
            // The template's line height is Windows' font's: this face's descenders need their room.
            if (w->GetBestSize().y > size.y) w->SetSize(size.x, w->GetBestSize().y);
        } else if (it.kind == "BUTTON" || it.kind == "DEFPUSHBUTTON") {
            auto* b = new wxButton(dialog_, it.id > 0 ? it.id : wxID_ANY, wx(it.text), pos, size);
            int id = it.id;
            b->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) {
                if (id == IDOK)
                    OnOK();
                else if (id == IDCANCEL)
                    OnCancel();
                else
                    EndDialog(id);
            });
            if (it.kind == "DEFPUSHBUTTON") b->SetDefault();
            w = b;
        }
        if (w && it.id > 0) items_[it.id] = w;
    }
    for (auto& [id, text] : texts_)
        SetDlgItemText(id, text);
    dialog_->SetEscapeId(wxID_NONE);
    dialog_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE)
            OnCancel();
        else if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER)
            OnOK();
        else
            e.Skip();
    });
    auto up = [this](wxMouseEvent& e) {
        OnButtonUpOutsideItems();
        e.Skip();
    };
    dialog_->Bind(wxEVT_LEFT_UP, up);
    dialog_->Bind(wxEVT_RIGHT_UP, up);
    if (hasPosition_) dialog_->Move(position_.x, position_.y);
}

int CDialog::DoModal() {
    if (std::getenv("VARNIK_NONINTERACTIVE") && !std::getenv("VARNIK_SHOW_DIALOGS")) return IDCANCEL;
    build();
    if (!OnInitDialog()) return IDCANCEL;
    int r = dialog_->ShowModal();
    dialog_->Destroy();
    dialog_ = nullptr;
    items_.clear();
    return r;
}

void CDialog::EndDialog(int result) {
    if (!dialog_) return;
    // The fields must be read before the window goes: keep their texts.
    for (auto& [id, w] : items_)
        if (auto* tc = dynamic_cast<wxTextCtrl*>(w))
            texts_[id] = varnik::os::utf8ToUtf16(tc->GetValue().utf8_string());
    dialog_->EndModal(result);
}

wxWindow* CDialog::item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

std::u16string CDialog::GetDlgItemText(int id) const {
    if (auto* tc = dynamic_cast<wxTextCtrl*>(item(id)))
        return varnik::os::utf8ToUtf16(tc->GetValue().utf8_string());
    if (auto* st = dynamic_cast<wxStaticText*>(item(id)))
        return varnik::os::utf8ToUtf16(st->GetLabel().utf8_string());
    auto it = texts_.find(id);
    return it == texts_.end() ? std::u16string() : it->second;
}

void CDialog::SetDlgItemText(int id, std::u16string_view text) {
    // The text may be the stored one itself (a rebuild re-applies them): the
    // controls take the copy, not the view of the buffer the copy replaced.
    const std::u16string& kept = texts_[id] = std::u16string(text);
    if (auto* tc = dynamic_cast<wxTextCtrl*>(item(id)))
        tc->ChangeValue(wx(kept));
    else if (auto* st = dynamic_cast<wxStaticText*>(item(id)))
        st->SetLabel(wx(kept));
}
