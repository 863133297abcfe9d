// The FFT view: two hosted graphs, two channel buttons, the
// weighting-window regulator and its caption on a black window.
#include "fft_frame.h"
#include "shown_text.h"

#include <algorithm>
#include <cmath>

#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/dialog.h"

using varnik::com::Variant;

namespace quillmar {

namespace {

Variant text(const std::string& s) {
    return Variant(varnik::os::utf8ToUtf16(ShownText(s)));
}
Variant num(int v) {
    return Variant(int32_t(v));
}
// A failed conversion gives 0, which the callers read as a button that is up or as the first
// weighting window.
int integer(const Variant& v) {
    Variant o;
    return v.changeType(varnik::com::VarType::I4, o) == 0 ? int(o.asInt()) : 0;
}

// Index 0 belongs to channel 1 and index 1 to channel 2; the graph ids run downwards, the button
// ids upwards.
constexpr int kGraphId[2] = {1185, 1184}, kButtonId[2] = {1187, 1188};
constexpr int kCaptionId = 1193, kRegulatorId = 1166;

// Box holds edges while SetSize wants a width and height: left 10 and right 110 give a width of
// 100. A control without a window is skipped.
void Place(CHostedCtrl* c, const Box& b, bool show) {
    if (!c || !c->Window()) return;
    c->Window()->SetSize(b.left, b.top, b.right - b.left, b.bottom - b.top);
    c->Window()->Show(show);
}

} // namespace

// The position in this list is the window code: Initialise adds the entries in this order and the
// settings keep the index. Reordering them would change the meaning of stored settings.
const std::array<const char*, 6>& WindowNames() {
    static const std::array<const char*, 6> n{"Прямоугольное", "Хана",    "Хэмминга",
                                              "Блэкмана",      "Барлета", "Блэкмана стд"};
    return n;
}

CSpectrDlg::CSpectrDlg(std::function<void()> onClosed)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(TranslateText("Спектр"))),
      m_OnClosed(std::move(onClosed)) {
    SetBackgroundColour(*wxBLACK);
    DialogTemplate t;
    t.face = u"MS Shell Dlg";
    t.pointSize = 8;
    const CRect all = varnik::ui::dialogToPixels(t, 0, 0, 416, 241);
    SetClientSize(all.Width(), all.Height());
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        // A close that cannot be vetoed is passed on, so the default handler can destroy the
        // frame.
        if (!e.CanVeto()) {
            e.Skip();
            return;
        }
        // The window keeps existing with its state; the main window hides it.
        e.Veto();
        if (m_OnClosed) m_OnClosed();
    });
    Bind(wxEVT_SIZE, &CSpectrDlg::OnResize, this);
}

// The layout manager works with a plain pointer to this frame, so it is detached before the
// frame's own destruction goes on.
CSpectrDlg::~CSpectrDlg() {
    m_Layout.SetParent(nullptr);
}

// Controls come first, then texts, defaults, stored settings and layout, because each step works
// on what the one before has set. m_bInitialised is set last; until then OnResize and Save do
// nothing, which also holds after a false return.
bool CSpectrDlg::Initialise(const CSpectrSaves* stored) {
    auto create = [this](std::unique_ptr<CHostedCtrl>& c, ItemKind kind, int id) {
        c = std::make_unique<CHostedCtrl>();
        auto handler = [this, id](varnik::com::DispId, const std::string& name, std::span<Variant>) {
            if (name == "Click" && (id == kButtonId[0] || id == kButtonId[1]))
                OnChannelButton(id == kButtonId[0] ? 1 : 2);
            else if (name == "Modify" && id == kRegulatorId) {
                // The code is read back from the regulator, not taken from the event's arguments.
                // A new weighting window changes the levels, so the Y axes are fitted again.
                m_nWindowCode = integer(m_pRegulator->Get("ItemIndex"));
                FitYAgain();
            }
            // The graphs' Modify events are ignored.
        };
        // The rectangle is only a placeholder; LayOutGraphs and LayOutRow set the real one.
        return CreateHostedControl(*c, kind, this, {0, 0, 100, 40}, id, handler);
    };
    for (int c = 0; c < 2; ++c)
        if (!create(m_Graph[std::size_t(c)], ItemKind::Graph, kGraphId[c]) ||
            !create(m_Button[std::size_t(c)], ItemKind::Button, kButtonId[c]))
            return false;
    if (!create(m_pCaption, ItemKind::Label, kCaptionId) ||
        !create(m_pRegulator, ItemKind::Regulator, kRegulatorId))
        return false;
    // 1. Texts.
    SetTitle(wxString::FromUTF8(TranslateText("Спектр")));
    for (int n = 1; n <= 2; ++n) {
        CHostedCtrl* b = Button(n);
        b->Put("Caption", Variant(varnik::os::utf8ToUtf16(TranslateText("Канал") + std::to_string(n))));
        b->Put("PressStyle", num(1));
        b->Put("FontFace", Variant(u"Arial Cyr"));
        CHostedCtrl* g = Graph(n);
        g->Put("TextXAxis", text(m_XUnit[std::size_t(n - 1)]));
        g->Put("TextYAxis", text("мВ"));
        // Built from translated pieces around one number field; untranslated, with the unit "Гц",
        // it reads "Частота %8.1fГц". SetScales rebuilds it when the unit changes.
        m_XFormat[std::size_t(n - 1)] =
            TranslateText("Частота ") + "%8.1f" + TranslateText(m_XUnit[std::size_t(n - 1)]);
        g->Call("FormatX", {Variant(varnik::os::utf8ToUtf16(m_XFormat[std::size_t(n - 1)]))});
        g->Call("FormatY", {Variant(varnik::os::utf8ToUtf16(TranslateText("Канал") + std::to_string(n) +
                                                            TranslateText(" уровень(СКЗ) ") + "%5.1f" +
                                                            TranslateText("мВ")))});
    }
    m_pCaption->Call("SetText", {text("Весовое окно")});
    m_pRegulator->Call("Reset");
    for (const char* w : WindowNames())
        m_pRegulator->Call("AddString", {text(w)});
    m_pRegulator->Put("ItemIndex", num(0));
    // 2. The initial state: channel 1 shown.
    m_nFlag = {0, 0};
    Button(1)->Put("Down", num(1));
    // The flag and the button's Down state describe the same thing and have to be changed
    // together.
    m_nFlag[0] = 1;
    for (int n = 1; n <= 2; ++n) {
        CHostedCtrl* g = Graph(n);
        g->Put("Spectr", num(1));
        g->Put("Number", num(1));
        g->Put("Ind", num(0));
        g->Put("TypeGrf", num(0));
        g->Put("TypeLine", num(0));
        g->Put("TypeFill", num(1));
    }
    m_nWindowCode = 0;
    m_pRegulator->Put("ItemIndex", num(0));
    // 3. The stored settings.
    if (stored) {
        for (int n = 1; n <= 2; ++n) {
            // The stored blocks are indexed by channel number, 1 and 2, while the flags beside
            // them are indexed from 0.
            const Struct_belvar& block = stored->blocks[std::size_t(n)];
            CHostedCtrl* g = Graph(n);
            g->Call("OutWindPtr", {Variant(static_cast<const void*>(&block))});
            // The graph's own settings, with the first two curves yellow.
            static Struct_belvar scratch;
            // Starting from the stored block means the settings survive even if the graph writes
            // nothing into it. The colours are then changed in this copy, so the caller's record
            // stays untouched.
            scratch = block;
            g->Call("InWindPtr", {Variant(static_cast<void*>(&scratch))});
            scratch.graph_color[0] = scratch.graph_color[1] = 0x0000FFFF;
            g->Call("OutWindPtr", {Variant(static_cast<const void*>(&scratch))});
            m_nFlag[std::size_t(n - 1)] = stored->channel[std::size_t(n - 1)];
            Button(n)->Put("Down", num(stored->channel[std::size_t(n - 1)] > 0));
        }
        m_nWindowCode = stored->window;
        // Stored flags with no channel shown would leave the view without a graph: {0, 0} becomes
        // {1, 0}, with button 1 pressed to match.
        if (m_nFlag[0] <= 0 && m_nFlag[1] <= 0) {
            Button(1)->Put("Down", num(1));
            m_nFlag[0] = 1;
        }
        m_pRegulator->Put("ItemIndex", num(m_nWindowCode));
    }
    // 4., 5. Layout and its manager.
    LayOutGraphs();
    LayOutRow();
    m_Layout.SetParent(this);
    for (int id : {kGraphId[0], kGraphId[1], kButtonId[0], kButtonId[1], kCaptionId, kRegulatorId})
        m_Layout.AddControl(id, 15);
    // Capture records the current rectangles as the base for later resizing, so it has to follow
    // the layout and the AddControl calls.
    m_Layout.Capture();
    // 6.
    m_bInitialised = true;
    return true;
}

// The flags decide both the rectangles and which graphs are visible; a hidden graph keeps its
// control and settings.
void CSpectrDlg::LayOutGraphs() {
    const wxSize sz = GetClientSize();
    const int flags[2] = {m_nFlag[0], m_nFlag[1]};
    const SpectrumLayout l = LayOutSpectrum(sz.GetWidth(), sz.GetHeight(), flags);
    for (int c = 0; c < 2; ++c)
        Place(m_Graph[std::size_t(c)].get(), l.graph[c], l.shown[c]);
}

// The buttons, caption and regulator are always visible. They are placed once, in Initialise;
// after that the layout manager moves them.
void CSpectrDlg::LayOutRow() {
    const wxSize sz = GetClientSize();
    const int flags[2] = {m_nFlag[0], m_nFlag[1]};
    const SpectrumLayout l = LayOutSpectrum(sz.GetWidth(), sz.GetHeight(), flags);
    Place(m_Button[0].get(), l.button[0], true);
    Place(m_Button[1].get(), l.button[1], true);
    Place(m_pCaption.get(), l.caption, true);
    Place(m_pRegulator.get(), l.regulator, true);
}

// The right and bottom edges are computed from the size because wxRect::GetRight is one less: left
// 10 and width 100 give 110 here, not 109.
Box CSpectrDlg::GraphRect(int channel) const {
    const CHostedCtrl* g = m_Graph[std::size_t(channel - 1)].get();
    if (!g || !g->Window()) return {};
    const wxRect r = g->Window()->GetRect();
    return {r.GetLeft(), r.GetTop(), r.GetLeft() + r.GetWidth(), r.GetTop() + r.GetHeight()};
}

void CSpectrDlg::OnResize(wxSizeEvent& e) {
    // Skipping lets the frame's own size handling run as well.
    e.Skip();
    if (m_bInitialised) m_Layout.Resize();
}

void CSpectrDlg::OnChannelButton(int channel) {
    if (channel < 1 || channel > 2) return;
    CHostedCtrl* b = Button(channel);
    // The button's Down state is the source here; the flag is not simply flipped. PressChannel
    // relies on this by setting Down first.
    const bool down = b && integer(b->Get("Down")) != 0;
    m_nFlag[std::size_t(channel - 1)] = down ? 1 : 0;
    // If only channel 1 is shown and its button is released, the flags would become {0, 0}; they
    // go back to {1, 0} and the button is pressed again.
    if (!down && m_nFlag[0] <= 0 && m_nFlag[1] <= 0) {
        // One channel is always shown.
        m_nFlag[std::size_t(channel - 1)] = 1;
        if (b) b->Put("Down", num(1));
    }
    LayOutGraphs();
    // The graphs have just moved, so the resize base is taken anew; otherwise the next resize
    // would bring back the old arrangement.
    m_Layout.Capture();
    FitYAgain();
}

void CSpectrDlg::PressChannel(int channel, bool down) {
    if (CHostedCtrl* b = Button(channel)) b->Put("Down", num(down));
    OnChannelButton(channel);
}

void CSpectrDlg::SelectWindowCode(int code) {
    if (m_pRegulator) m_pRegulator->Put("ItemIndex", num(code));
    // The code is read back so that it matches what the regulator really selected. Without a
    // regulator the given code is stored as it is.
    m_nWindowCode = m_pRegulator ? integer(m_pRegulator->Get("ItemIndex")) : code;
    FitYAgain();
}

void CSpectrDlg::SetScales(const std::array<int, 2>& counts, int xEnd, const std::string& unit) {
    for (int n = 1; n <= 2; ++n) {
        const std::size_t i = std::size_t(n - 1);
        // The values are stored even when the graph does not exist; m_nCount later sets the length
        // of the buffer Draw hands over.
        m_nXEnd[i] = xEnd;
        m_nCount[i] = counts[i];
        m_XUnit[i] = unit;
        CHostedCtrl* g = Graph(n);
        if (!g) continue;
        // Size has to equal m_nCount, since Draw prepares exactly that many values for Paint.
        g->Put("Size", num(counts[i]));
        g->Put("Xfirst", Variant(0.0));
        g->Put("Xend", Variant(double(xEnd)));
        g->Put("Mathlx", Variant(0.0));
        g->Put("Mathdx", Variant(double(xEnd)));
        g->Put("TextXAxis", text(unit));
        m_XFormat[i] = TranslateText("Частота ") + "%8.1f" + TranslateText(unit);
        g->Call("FormatX", {Variant(varnik::os::utf8ToUtf16(m_XFormat[i]))});
        g->Call("Display");
    }
    FitYAgain();
}

void CSpectrDlg::Draw(int channel, const float* values, int count) {
    if (channel < 1 || channel > 2 || !values || count <= 0 || m_nFlag[std::size_t(channel - 1)] <= 0) return;
    // The graph reads Size values. The spectrum of an even sweep of n points
    // has n / 2 + 1 bins, and the engine scales n / 2 of them: the bins it did
    // not hand over are shown as 0 rather than the frame refused.
    const std::size_t size = std::size_t(std::max(m_nCount[std::size_t(channel - 1)], 0));
    // Before the first SetScales the count is 0 and nothing is drawn.
    if (size == 0) return;
    // The buffer is zero-filled to the full size and then overwritten as far as values exist. With
    // size 512, 500 values leave 12 zeros at the end, and 513 values lose the last one.
    m_Padded.assign(size, 0.0f);
    std::copy_n(values, std::min(size, std::size_t(count)), m_Padded.begin());
    CHostedCtrl* g = Graph(channel);
    if (!g) return;
    // Only a pointer is passed, without a length, so the buffer must never be shorter than the
    // graph's Size.
    g->Call("Paint", {Variant(static_cast<const void*>(m_Padded.data()))});
    // The fit comes after Paint so that it works on the new frame, and clearing the flag keeps
    // later frames from undoing a user's zoom.
    if (m_bFitY[std::size_t(channel - 1)]) {
        g->Call("AutoScaleY");
        m_bFitY[std::size_t(channel - 1)] = false;
        ++m_nYFits[std::size_t(channel - 1)];
    }
}

void CSpectrDlg::Save(CSpectrSaves& record) const {
    // Before initialisation the record is left alone, so stored settings are not replaced by
    // defaults.
    if (!m_bInitialised) return;
    record.window = m_nWindowCode;
    record.channel = {m_nFlag[0], m_nFlag[1]};
    for (int n = 1; n <= 2; ++n) {
        CHostedCtrl* g = m_Graph[std::size_t(n - 1)].get();
        if (!g) continue;
        // The graph copies its block over the stored one when it holds a valid view.
        static Struct_belvar scratch;
        // The copy starts from the record's own block, so a graph that writes nothing leaves the
        // stored settings as they were.
        scratch = record.blocks[std::size_t(n)];
        g->Call("InWindPtr", {Variant(static_cast<void*>(&scratch))});
        record.blocks[std::size_t(n)] = scratch;
    }
}

} // namespace quillmar
