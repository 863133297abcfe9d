#include "main_window.h"
#include "fft_frame.h"
#include "record.h"
#include "shown_text.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>

#include "varnik/com/dispatch.h"
#include "varnik/com/module.h"
#include "varnik/help_launcher.h"
#include "varnik/os/log.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/resource.h"

using varnik::com::Variant;

namespace quillmar {

namespace {

std::u16string u16(const std::string& s) {
    return varnik::os::utf8ToUtf16(s);
}
Variant text(const std::string& s) {
    return Variant(u16(ShownText(s)));
}
Variant num(int v) {
    return Variant(int32_t(v));
}
// A control's numeric answer in the kind the caller needs (0 when it has none).
double dbl(const Variant& v) {
    Variant o;
    return v.changeType(varnik::com::VarType::R8, o) == 0 ? o.asR8() : 0.0;
}
int integer(const Variant& v) {
    Variant o;
    return v.changeType(varnik::com::VarType::I4, o) == 0 ? int(o.asInt()) : 0;
}

// The class of each kind of hosted control.
const char* ProgIdOf(ItemKind k) {
    switch (k) {
    case ItemKind::Screen:
        return "ORVENNA.OrvennaCtrl.1";
    case ItemKind::Button:
        return "PALVIN.PalvinCtrl.1";
    case ItemKind::Label:
        return "IBREL.IbrelCtrl.1";
    case ItemKind::Indicator:
        return "TRESSIK.TressikCtrl.1";
    case ItemKind::Regulator:
        return "ORSKET.OrsketCtrl.1";
    case ItemKind::Directories:
        return "DURNEL.DurnelCtrl.1";
    case ItemKind::Automation:
        return "UNIT.Ganrel.1";
    case ItemKind::Graph:
        return "BELVAR.BelvarCtrl.1";
    default:
        return nullptr;
    }
}

// The library each class is built into, registered from the install
// directory when the settings store does not know the class yet.
const char* LibraryOf(ItemKind k) {
    switch (k) {
    case ItemKind::Screen:
        return "libOrvenna.so";
    case ItemKind::Button:
        return "libPalvin.so";
    case ItemKind::Label:
        return "libIbrel.so";
    case ItemKind::Indicator:
        return "libTressik.so";
    case ItemKind::Regulator:
        return "libOrsket.so";
    case ItemKind::Directories:
        return "libDurnel.so";
    case ItemKind::Automation:
        return "libGanrel.so";
    case ItemKind::Graph:
        return "libBelvar.so";
    default:
        return nullptr;
    }
}

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

bool EnsureRegistered(ItemKind k) {
    const char* lib = LibraryOf(k);
    return varnik::com::ensureClassRegistered(ProgIdOf(k), lib ? lib : "");
}

constexpr int kScreenId = 1000;
constexpr int kLegendField[3] = {17, 15, 16};
constexpr int kTriggerField = 18, kDelayField = 19;

} // namespace

const char* CKOscillographDlg::kAboutFormat = "Quillmar версия %d.%d.%d.%d";

// --- hosted controls ---

bool CreateHostedControl(CHostedCtrl& c, ItemKind kind, wxWindow* parent, const Box& rect, int id,
                         varnik::ui::ControlHost::EventHandler onEvent) {
    const char* prog = ProgIdOf(kind);
    if (!prog) return false;
    EnsureRegistered(kind);
    return c.Create(prog, parent, rect, id, std::move(onEvent));
}

bool CHostedCtrl::Create(const char* progId, wxWindow* parent, const Box& r, int id,
                         varnik::ui::ControlHost::EventHandler onEvent) {
    m_nID = id;
    varnik::com::Rect rect{r.left, r.top, r.right, r.bottom};
    return varnik::ui::ControlHost::create(progId, parent, rect, nullptr, m_host, std::move(onEvent)) == 0;
}

Variant CHostedCtrl::Get(const char* member) const {
    Variant v;
    if (m_host) m_host->invokeByName(member, varnik::com::DISPATCH_PROPERTYGET, {}, &v);
    return v;
}

void CHostedCtrl::Put(const char* member, Variant v) {
    if (m_host)
        m_host->invokeByName(member, varnik::com::DISPATCH_PROPERTYPUT, std::span<Variant>(&v, 1), nullptr);
}

Variant CHostedCtrl::Call(const char* member, std::vector<Variant> args) {
    Variant v;
    if (m_host) m_host->invokeByName(member, varnik::com::DISPATCH_METHOD, args, &v);
    return v;
}

// --- layout manager ---

int CCtrlResize::AddControl(int id, int flags, const Box& rect) {
    m_Controls.push_back({id, flags, rect, nullptr});
    return 0;
}

int CCtrlResize::Capture() {
    if (!m_pParent) return 1;
    const wxSize c = m_pParent->GetClientSize();
    m_rcInitial = {0, 0, c.x, c.y};
    for (auto& info : m_Controls) {
        info.m_pWnd = m_pParent->FindWindow(info.m_nID);
        if (!info.m_pWnd) continue;
        const wxRect r = info.m_pWnd->GetRect();
        info.m_rc = {r.x, r.y, r.x + r.width, r.y + r.height};
    }
    return 0;
}

void CCtrlResize::Resize() {
    if (!m_pParent || !m_pParent->IsShownOnScreen() || m_rcInitial.right <= 0 || m_rcInitial.bottom <= 0)
        return;
    const wxSize c = m_pParent->GetClientSize();
    const Box current{0, 0, c.x, c.y};
    for (auto& info : m_Controls) {
        if (!info.m_pWnd) continue;
        const Box b = ResizeBox(info.m_rc, m_rcInitial, current, info.m_nFlags);
        info.m_pWnd->SetSize(b.left, b.top, b.right - b.left, b.bottom - b.top);
        info.m_pWnd->Refresh();
        info.m_pWnd->Update();
    }
}

void CCtrlResize::ShowAll(bool show) {
    for (auto& info : m_Controls)
        if (info.m_pWnd) info.m_pWnd->Show(show);
}

void CCtrlResize::RedrawAll() {
    for (auto& info : m_Controls)
        if (info.m_pWnd && info.m_pWnd->IsShown()) info.m_pWnd->Refresh(false);
}

Box CCtrlResize::RectOf(int id) const {
    for (const auto& info : m_Controls)
        if (info.m_nID == id) return info.m_rc;
    return {};
}

// --- the window ---

CKOscillographDlg::CKOscillographDlg(Options options)
    : wxFrame(nullptr, wxID_ANY, "Quillmar"), m_Options(std::move(options)) {
    m_Colors.SetDefaultColours();
    m_Data.ResetSettings();
    m_MeasureCopy = m_State.m_MeasureRows;
    m_pDevSelDlg = std::make_unique<CDevSelDlg>(this);
    m_pMeasureDlg = std::make_unique<CMeasureDlg>(this, [this] {
        // Message 1077.
        CallAfter([this] { OnMeasureClosed(); });
    });
    m_State.m_bShowWindow = true;
    m_pParam = std::make_unique<varnik::unit2::Unit2Record>(true);
    m_pPanel = new wxPanel(this, wxID_ANY);
    m_pPanel->SetBackgroundColour(wxColour(0x50, 0x50, 0x50));
    SetBackgroundColour(wxColour(0x50, 0x50, 0x50));
    m_pEngine = std::make_unique<OscEngine>(m_State, *this, *this, this, this, this);
    Bind(wxEVT_CLOSE_WINDOW, &CKOscillographDlg::OnClose, this);
    Bind(
        varnik::ui::EVT_WINDOW_MESSAGE, [this](varnik::ui::WindowMessageEvent&) { OnParameterMessage(); },
        int(varnik::unit2::kWmUnit2Ready));
    // In automation mode the window stays hidden until the client shows it;
    // from then on the window's own state is what the flag says.
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        if (m_State.m_bAutomation) m_State.m_bShowWindow = e.IsShown();
        e.Skip();
    });
    Bind(wxEVT_SIZE, &CKOscillographDlg::OnSize, this);
    Bind(wxEVT_CHAR_HOOK, &CKOscillographDlg::OnCharHook, this);
    m_pPanel->Bind(wxEVT_PAINT, &CKOscillographDlg::OnPaint, this);
    m_pPanel->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent&) {
        // The system menu's About entry.
        wxMenu menu;
        menu.Append(16, wxString::FromUTF8(TranslateText("&About Quillmar...")));
        menu.Bind(
            wxEVT_MENU, [this](wxCommandEvent&) { ShowAbout(); }, 16);
        m_pPanel->PopupMenu(&menu);
    });
    // The minimum tracking size.
    SetMinSize(wxSize(500, 300));
}

CKOscillographDlg::~CKOscillographDlg() {
    for (auto& [id, t] : m_Timers)
        t->Stop();
    ExitSequence();
}

CHostedCtrl* CKOscillographDlg::Control(int id) {
    auto i = m_Controls.find(id);
    return i == m_Controls.end() ? nullptr : i->second.get();
}

void CKOscillographDlg::Message(const std::string& t) {
    const std::string shown = TranslateText(t);
    if (m_Options.messageSink) return m_Options.messageSink(shown);
    // A hidden automation server has nobody to close a modal box: it would
    // stop answering the client. The device errors reach the client as
    // result 2; anything else is logged.
    if (std::getenv("VARNIK_NONINTERACTIVE") || m_State.m_bAutomation) {
        std::fprintf(stderr, "quillmar: %s\n", shown.c_str());
        return;
    }
    wxMessageBox(wxString::FromUTF8(shown), "Quillmar", wxOK | wxICON_ERROR, this);
}

void CKOscillographDlg::ShowError(const std::string& t) {
    Message(t);
}

// A write into a result channel the client has not emptied waits up to a
// second on this thread. A client that stopped reading (or died) would so
// take two seconds of every 100 ms tick and starve the window of the idle
// time in which its close request runs: after a failed write (busy, or the
// client found gone) the results are held back for a while instead.
bool CKOscillographDlg::ResultsHeld() const {
    return std::chrono::steady_clock::now() < m_ResultsHeldUntil;
}

void CKOscillographDlg::NoteResultAnswer(const Variant& r) {
    if (r.type() == varnik::com::VarType::Empty || integer(r) != varnik::unit2::kOk)
        m_ResultsHeldUntil = std::chrono::steady_clock::now() + kResultHold;
}

void CKOscillographDlg::WriteResult_32f(int number, float value) {
    if (!m_State.m_bAutomation || ResultsHeld()) return;
    NoteResultAnswer(m_Ganrel.Call("WriteResult_32f", {Variant(int32_t(number)), Variant(value)}));
}

void CKOscillographDlg::WriteResult_32f_arr(int number, int count, const float* values) {
    if (!m_State.m_bAutomation || ResultsHeld() || count < 0 || (!values && count > 0)) return;
    NoteResultAnswer(m_Ganrel.Call("WriteResult_32f_arr", {Variant(int32_t(number)), Variant(uint32_t(count)),
                                                           Variant(static_cast<const void*>(values))}));
}

void CKOscillographDlg::CreateControls() {
    DialogTemplate t;
    t.face = u"MS Shell Dlg";
    t.pointSize = 8;
    const CRect all = varnik::ui::dialogToPixels(t, 0, 0, kTemplateWidth, kTemplateHeight);
    SetClientSize(all.Width(), all.Height());
    for (const PanelItem& it : MainTemplate()) {
        const char* prog = ProgIdOf(it.kind);
        if (!prog) continue;
        const CRect r = varnik::ui::dialogToPixels(t, it.x, it.y, it.cx, it.cy);
        EnsureRegistered(it.kind);
        const int id = it.id;
        auto handler = [this, id](varnik::com::DispId, const std::string& name, std::span<Variant> args) {
            if (id == kScreenId && name == "OnParametersChanged")
                OnParametersChanged();
            else
                OnControlEvent(id, name, args);
        };
        std::unique_ptr<CHostedCtrl> c;
        CHostedCtrl* target = nullptr;
        if (it.kind == ItemKind::Directories)
            target = &m_Durnel;
        else if (it.kind == ItemKind::Automation)
            target = &m_Ganrel;
        else
            c = std::make_unique<CHostedCtrl>(), target = c.get();
        if (!target->Create(prog, m_pPanel, {r.left, r.top, r.right, r.bottom}, id, handler)) {
            std::fprintf(stderr, "quillmar: control %d (%s) could not be created\n", id, prog);
            continue;
        }
        if (wxWindow* w = target->Window()) {
            w->SetId(id);
            if (it.hidden) w->Hide();
        }
        if (c) {
            // Initialisation data of the template.
            switch (it.kind) {
            case ItemKind::Button:
                c->Put("FontFace", Variant(u"Arial Cyr"));
                c->Put("Bold", num(it.bold));
                c->Put("PressStyle", num(it.toggle ? 1 : 0));
                c->Put("Down", num(0));
                break;
            case ItemKind::Indicator: {
                const IndicatorLimits l = LimitsOf(id);
                c->Put("FontFace", Variant(u"Arial Cyr"));
                c->Put("Bold", num(1));
                c->Put("NumCnt", num(4));
                c->Put("NumDivCnt", num(2));
                c->Put("Min", Variant(l.min));
                c->Put("Max", Variant(l.max));
                c->Put("Value", Variant(0.0));
                m_Value[id] = 0;
                break;
            }
            case ItemKind::Regulator:
                c->Put("FontFace", Variant(u"Arial Cyr"));
                c->Put("Bold", Variant::fromBool(it.bold));
                break;
            default:
                break;
            }
            if (id == kScreenId) m_pScreen = static_cast<COrvennactrl1*>(c.get());
            m_Controls[id] = std::move(c);
        }
    }
}

void CKOscillographDlg::FillVoltScale(int ch) {
    const int id = ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2;
    m_Lists[id] = m_State.m_VoltScales[std::size_t(ch)].Texts();
    if (CHostedCtrl* c = Control(id)) {
        c->Call("Reset");
        for (const std::string& s : m_Lists[id])
            c->Call("AddString", {text(s)});
    }
}

void CKOscillographDlg::SetupPanel() {
    // 1. The scales and the scale-filled regulators.
    SetDefaultScales(m_State);
    FillVoltScale(1);
    FillVoltScale(2);
    m_Lists[ctl::kTimeBase] = m_State.m_TimeBaseScale.Texts();
    // 2. The fixed lists.
    for (int id : ControlList(kRegulators))
        if (!RegulatorEntries(id).empty()) m_Lists[id] = RegulatorEntries(id);
    for (int id : {ctl::kTimeBase, 1093, 1094, 1044, 1050, 1105, 1106, 1074, 1107, 1153, 1155, 1160, 1167})
        if (CHostedCtrl* c = Control(id)) {
            c->Call("Reset");
            for (const std::string& s : m_Lists[id])
                c->Call("AddString", {text(s)});
        }
    // 3. Labels and captions.
    for (int id : ControlList(kLabels))
        if (CHostedCtrl* c = Control(id)) c->Call("SetText", {text(LabelText(id))});
    for (int list : {kHeadButtons, kFuncButtons})
        for (int id : ControlList(ColourKind(list)))
            if (CHostedCtrl* c = Control(id)) c->Put("Caption", text(ButtonCaption(id)));
}

void CKOscillographDlg::ApplyColours() {
    for (int kind = 0; kind < 5; ++kind)
        for (int id : ControlList(ColourKind(kind)))
            EnableControl(id, !m_Disabled[id]);
    if (!m_pScreen) return;
    m_pScreen->Put("ClrBgr", Variant(m_Colors.background));
    m_pScreen->Put("ClrText", Variant(m_Colors.text));
    m_pScreen->Put("ClrGrid", Variant(m_Colors.grid));
    m_pScreen->Put("ClrMarkerX", Variant(m_Colors.markerX));
    m_pScreen->Put("ClrMarkerY", Variant(m_Colors.markerY));
    m_pScreen->Put("ClrDelay", Variant(m_Colors.delay));
}

void CKOscillographDlg::EnableControl(int id, bool enable) {
    CHostedCtrl* c = Control(id);
    if (!c || !c->Window()) return;
    m_Disabled[id] = !enable;
    int kind = -1;
    for (int k = 0; k < 5 && kind < 0; ++k)
        for (int i : ControlList(ColourKind(k)))
            if (i == id) kind = k;
    if (kind < 0) return;
    const KindColours& col = enable ? m_Colors.on[std::size_t(kind)] : m_Colors.off[std::size_t(kind)];
    if (kind == kLabels) {
        c->Put("ClrDig", Variant(col.text));
        c->Put("ClrFon", Variant(col.face));
    } else {
        c->Put("ClrText", Variant(col.text));
        c->Put("ClrBgr", Variant(col.face));
        if (kind == kHeadButtons || kind == kFuncButtons) c->Put("ClrPressed", Variant(col.pressed));
    }
    c->Window()->Enable(enable);
}

bool CKOscillographDlg::ControlEnabled(int id) const {
    auto i = m_Disabled.find(id);
    return i == m_Disabled.end() || !i->second;
}

void CKOscillographDlg::RestorePanel() {
    OscState& s = m_State;
    // 1.
    s.m_nAfterglow = 10;
    s.SetGeometryDefaults();
    // 2. The screen.
    if (m_pScreen) {
        m_pScreen->Put("LeftBorder", Variant(0.1));
        m_pScreen->Put("RightBorder", Variant(0.3));
        m_pScreen->Put("TopBorder", Variant(0.1));
        m_pScreen->Put("BottomBorder", Variant(0.2));
        m_pScreen->Put("ChannelCount", num(3));
        static const char* const labels[3] = {"M", "1", "2"};
        for (int k = 0; k < 3; ++k) {
            m_pScreen->Call("SetChannelColor", {num(k), Variant(m_Colors.channel[k])});
            m_pScreen->Call("SetChannelTxtColor", {num(k), Variant(uint32_t(0))});
            m_pScreen->Call("SetChannelLabel", {num(k), Variant(u16(labels[k]))});
            m_pScreen->Call("SetChannelPos", {num(k), Variant(ToScreen(m_Data.pos[k]))});
        }
        ApplyColours();
        // 3. Measuring markers as the table's mode asks.
        m_pScreen->Put("VisibleMarkerX", num(m_State.m_nTableMode == kTableXMarkers));
        m_pScreen->Put("VisibleMarkerY", num(m_State.m_nTableMode == kTableYMarkers));
    }
    // 4. Indicators with their stored values, each followed by its event.
    const std::pair<int, double> indicators[] = {{1051, m_Data.pos[0]},
                                                 {1039, m_Data.pos[1]},
                                                 {1045, m_Data.pos[2]},
                                                 {1054, m_Data.delay},
                                                 {1040, m_Data.level}};
    for (auto [id, v] : indicators)
        SetIndicator(id, v);
    // 5. Entries.
    m_nVoltsEntry[1] = m_State.m_VoltScales[1].IndexOfValue(m_Data.volts[1]);
    m_nVoltsEntry[2] = m_State.m_VoltScales[2].IndexOfValue(m_Data.volts[2]);
    const std::pair<int, int> entries[] = {{1044, m_Data.probe[1]},
                                           {1050, m_Data.probe[2]},
                                           {1102, m_nVoltsEntry[1]},
                                           {1103, m_nVoltsEntry[2]},
                                           {1104, m_State.m_TimeBaseScale.IndexOfValue(m_Data.timeBase)},
                                           {1093, m_Data.coupling[1]},
                                           {1094, m_Data.coupling[2]},
                                           {1105, m_Data.math},
                                           {1106, m_Data.trigSource},
                                           {1074, m_Data.trigEdge},
                                           {1107, m_Data.trigMode},
                                           {1153, m_Data.acqMode},
                                           {1155, m_Data.averages},
                                           {1160, m_Data.afterglow},
                                           {1167, m_Data.interpolation}};
    for (auto [id, i] : entries)
        SelectEntry(id, i);
    // 6. Buttons.
    PressButton(1042, m_Data.inverted[1]);
    PressButton(1048, m_Data.inverted[2]);
    PressButton(1036, m_Data.shown[0]);
    PressButton(1034, m_Data.shown[1]);
    PressButton(1035, m_Data.shown[2]);
    if (CHostedCtrl* c = Control(1037)) c->Put("Down", num(0));
    if (CHostedCtrl* c = Control(1158)) c->Put("Down", num(0));
    if (m_Data.layout != 1) {
        if (CHostedCtrl* c = Control(1127)) c->Put("Down", num(1));
        m_nViewMode = 0;
        m_bCompactPending = true;
    }
}

bool CKOscillographDlg::OnInitDialog() {
    OscState& s = m_State;
    // 1.
    m_pHelp = std::make_unique<CHelpLauncher>();
    m_pHelp->InitHelp();
    CreateControls();
    // 4. Folders.
    const std::string program = ProgramFolder().string() + "/";
    auto folder = [this](const char* name) {
        const Variant v = m_Durnel.Call("Durnel", {Variant(u16(name))});
        return v.type() == varnik::com::VarType::Text ? varnik::os::utf16ToUtf8(v.asText()) : std::string();
    };
    m_ConfigFolder = folder("DirConfig");
    if (m_ConfigFolder.empty()) m_ConfigFolder = program;
    // 5.
    SetTitle("Quillmar");
    // 6. Automation: only a whole argument "-u" counts, followed by the block name.
    for (std::size_t i = 0; i + 1 < m_Options.args.size(); ++i)
        if (m_Options.args[i] == "-u") {
            const Variant r = m_Ganrel.Call("Activate");
            s.m_bShowWindow = false;
            s.m_bAutomation = r.type() != varnik::com::VarType::Empty && integer(r) == 0;
            break;
        }
    // 7.
    s.m_bReconfigure = s.m_bGeometryChanged = true;
    m_dSynchLevel = m_dDelayPos = 0;
    for (double& m : m_dMarkers)
        m = 0;
    s.m_nSweepSlots = 1;
    // 8. Layouts, panel, restore.
    m_NormalLayout.SetParent(m_pPanel);
    m_CompactLayout.SetParent(m_pPanel);
    for (int id : NormalLayout())
        m_NormalLayout.AddControl(id, 15);
    for (int id : CompactLayout())
        m_CompactLayout.AddControl(id, 15);
    SetupPanel();
    if (!LoadSettings()) ResetSettings();
    RestorePanel();
    m_NormalLayout.Capture();
    m_CompactLayout.Capture();
    const uint32_t colours[3] = {m_Colors.channel[0], m_Colors.channel[1], m_Colors.channel[2]};
    m_pEngine->PrepareTextFields(colours, m_Colors.text);
    ShowRowSources();
    ShowRowKinds();
    ShowChannelLegend(1);
    ShowChannelLegend(2);
    ShowTriggerLegend();
    ShowDelayLegend();
    ShowMathLegend();
    s.ClearDisplay();
    m_pEngine->FeedScreen();
    // 9.
    m_pEngine->m_fStopVolts[0] = m_pEngine->m_fStopVolts[1] = m_pEngine->m_fStopTimeBase = 0;
    for (int k = 0; k < 3; ++k)
        s.SetChannelFactor(k, k > 0 && m_Data.inverted[k]);
    // 10.
    m_ResultFolder = folder("DirResult");
    if (m_ResultFolder.empty()) m_ResultFolder = varnik::os::queryDir(varnik::os::StdDir::Result);
    // 11. The device library, kept loaded for the window's life.
    m_hLibrary = dlopen("libQuorin.so", RTLD_NOW | RTLD_NOLOAD);
    // 12.
    StartTimer(kTimerData, kTimerDataMs);
    // 13.
    s.m_bDeviceOpen = false;
    s.m_bNewData = false;
    s.m_bRedrawPending = true;
    if (s.m_bShowWindow) Show();
    // 14.
    m_pEngine->EnumerateDevices();
    m_pDevSelDlg->m_SerialTexts = s.m_SerialTexts;
    if (s.m_Device.m_nType <= 0) {
        m_pEngine->ReportDeviceError(kNotFound, false);
        ExitSequence();
        Destroy();
        return false;
    }
    if (!m_pEngine->OpenDevice()) {
        ExitSequence();
        Destroy();
        return false;
    }
    s.m_bDeviceOpen = true;
    m_pEngine->ApplyPanel();
    PressButton(1099, true);
    return true;
}

void CKOscillographDlg::ExitSequence() {
    if (m_bExited) return;
    m_bExited = true;
    ++m_nExitRuns;
    OscState& s = m_State;
    if (s.m_nRunState == 1) m_pEngine->Stop();
    KillTimer(kTimerData);
    KillTimer(kTimerReconfigure);
    KillTimer(kTimerMessage);
    s.FreeBuffers();
    m_pEngine->Close();
    if (m_hLibrary) dlclose(m_hLibrary);
    m_hLibrary = nullptr;
    SaveSettings();
    // The spectrum window is a top-level window of its own: it ends with this one.
    if (m_pSpectrum) {
        m_pSpectrum->Destroy();
        m_pSpectrum = nullptr;
        m_bSpectrumShown = false;
    }
    if (s.m_bAutomation) {
        m_Ganrel.Call("DisActivate");
        s.m_bAutomation = false;
        s.g_ChannelResults.clear();
    }
}

void CKOscillographDlg::OnCancel() {
    ExitSequence();
    Destroy();
}

void CKOscillographDlg::OnClose(wxCloseEvent&) {
    OnCancel();
}

void CKOscillographDlg::OnCharHook(wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) return OnCancel();
    if (e.GetKeyCode() == WXK_F1) return OnHelp();
    e.Skip();
}

void CKOscillographDlg::OnHelp() {
    // When help cannot be opened the user is told which file or viewer was missing.
    if (m_pHelp && !m_pHelp->RunViewer() && !m_pHelp->Message().empty())
        Message(varnik::os::utf16ToUtf8(m_pHelp->Message()));
}

void CKOscillographDlg::OnSize(wxSizeEvent& e) {
    e.Skip();
    CallAfter([this] {
        if (m_bExited) return;
        (m_nViewMode == 1 ? m_NormalLayout : m_CompactLayout).Resize();
    });
}

void CKOscillographDlg::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(m_pPanel);
    if (IsIconized()) return;
    if (m_nViewMode == 0 && m_bCompactPending) {
        m_bCompactPending = false;
        ArrangeCompact();
    }
    // The controls share the window's drawing surface: redrawing them
    // invalidates the window again, and that paint redraws nothing, or the
    // window would paint without end.
    if (m_bRedrawn) {
        m_bRedrawn = false;
        return;
    }
    m_bRedrawn = true;
    (m_nViewMode == 1 ? m_NormalLayout : m_CompactLayout).RedrawAll();
}

void CKOscillographDlg::ArrangeCompact() {
    m_bCompactArranged = true;
    m_NormalLayout.ShowAll(false);
    const wxSize client = m_pPanel->GetClientSize();
    if (CHostedCtrl* sc = Control(kScreenId); sc && sc->Window()) {
        const wxRect r = sc->Window()->GetRect();
        sc->Window()->SetSize(r.x, r.y, client.x - r.x, r.height);
    }
    auto rectOf = [this](int id) {
        CHostedCtrl* c = Control(id);
        if (!c || !c->Window()) return Box{};
        const wxRect r = c->Window()->GetRect();
        return Box{r.x, r.y, r.x + r.width, r.y + r.height};
    };
    const auto row = CompactRow(rectOf(1127), rectOf(1110));
    for (std::size_t n = 0; n < kCompactRowIds.size(); ++n)
        if (CHostedCtrl* c = Control(kCompactRowIds[n]); c && c->Window())
            c->Window()->SetSize(row[n].left, row[n].top, row[n].right - row[n].left,
                                 row[n].bottom - row[n].top);
    m_CompactLayout.Capture();
    m_CompactLayout.ShowAll(true);
}

void CKOscillographDlg::SwitchLayout(bool compact) {
    if (compact) {
        m_NormalLayout.ShowAll(false);
        m_nViewMode = 0;
        if (!m_bCompactArranged) {
            // The first compact view arranges its row of buttons.
            m_bCompactPending = false;
            ArrangeCompact();
        } else {
            m_CompactLayout.Resize();
            m_CompactLayout.ShowAll(true);
        }
    } else {
        m_CompactLayout.ShowAll(false);
        m_NormalLayout.Resize();
        m_NormalLayout.ShowAll(true);
        m_nViewMode = 1;
    }
    m_Data.layout = m_nViewMode;
}

Box CKOscillographDlg::ControlRect(int id) const {
    auto i = m_Controls.find(id);
    if (i == m_Controls.end() || !i->second->Window()) return {};
    const wxRect r = i->second->Window()->GetRect();
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

bool CKOscillographDlg::ControlShown(int id) const {
    auto i = m_Controls.find(id);
    return i != m_Controls.end() && i->second->Window() && i->second->Window()->IsShown();
}

// --- timers ---

void CKOscillographDlg::StartTimer(int id, int periodMs) {
    auto& t = m_Timers[id];
    if (!t) {
        t = std::make_unique<wxTimer>(this, id);
        Bind(wxEVT_TIMER, &CKOscillographDlg::OnTimerEvent, this, id);
    }
    t->Start(periodMs);
}

void CKOscillographDlg::KillTimer(int id) {
    if (auto i = m_Timers.find(id); i != m_Timers.end()) i->second->Stop();
}

void CKOscillographDlg::OnTimerEvent(wxTimerEvent& e) {
    if (m_bExited) return;
    const int id = e.GetId();
    if (id == kTimerMessage) {
        KillTimer(kTimerMessage);
        SetTextFieldVisible(OscEngine::kMessageField, false);
        Refresh();
        return;
    }
    m_pEngine->Tick(id);
}

void CKOscillographDlg::ReleaseStartButton() {
    if (CHostedCtrl* c = Control(1099)) c->Put("Down", num(0));
}

void CKOscillographDlg::EnableRollControls(bool enable) {
    if (m_pScreen) m_pScreen->Put("VisibleDelay", num(enable));
    EnableControl(1054, enable);
    EnableControl(1062, enable);
    EnableControl(1160, enable);
    EnableControl(1156, enable);
    TriggerColumn(enable);
}

// --- panel values ---

std::string CKOscillographDlg::regulatorText(int id) const {
    auto l = m_Lists.find(id);
    const int i = regulatorIndex(id);
    if (l == m_Lists.end() || i < 0 || i >= int(l->second.size())) return {};
    return l->second[std::size_t(i)];
}

int CKOscillographDlg::regulatorIndex(int id) const {
    auto i = m_Index.find(id);
    return i == m_Index.end() ? 0 : i->second;
}

double CKOscillographDlg::indicatorValue(int id) const {
    auto i = m_Value.find(id);
    return i == m_Value.end() ? 0 : i->second;
}

bool CKOscillographDlg::channelShown(int k) const {
    return k >= 0 && k < 3 && m_Data.shown[k];
}

bool CKOscillographDlg::channelInverted(int ch) const {
    return ch >= 0 && ch < 3 && m_Data.inverted[ch];
}

// --- screen ---

void CKOscillographDlg::PutPointsChannel(int ch, const double* p) {
    if (m_pScreen) m_pScreen->Call("PutPointsChannel", {num(ch), Variant(static_cast<const void*>(p))});
}
void CKOscillographDlg::PutPointsChannelCyc(int ch, const double* ring, int start, int count) {
    if (m_pScreen)
        m_pScreen->Call("PutPointsChannelCyc",
                        {num(ch), Variant(static_cast<const void*>(ring)), num(start), num(count)});
}
void CKOscillographDlg::Refresh() {
    if (m_pScreen) m_pScreen->Call("Refresh");
}
void CKOscillographDlg::ResetAfterGlow() {
    if (m_pScreen) m_pScreen->Call("ResetAfterGlow");
}
double CKOscillographDlg::DelayPos() const {
    if (!m_pScreen) return 0.5;
    const Variant v = m_pScreen->Get("DelayPos");
    return v.type() == varnik::com::VarType::R8 ? dbl(v) : 0.5;
}
void CKOscillographDlg::SetNumPoints(int n) {
    if (m_pScreen) m_pScreen->Put("NumPoints", num(n));
}
void CKOscillographDlg::SetIndFirstVisible(int i) {
    if (m_pScreen) m_pScreen->Put("IndFirstVisible", num(i));
}
void CKOscillographDlg::SetNumPointsVisible(int n) {
    if (m_pScreen) m_pScreen->Put("NumPointsVisible", num(n));
}
void CKOscillographDlg::SetAfterGlowGraphs(int n) {
    if (m_pScreen) m_pScreen->Put("AfterGlowGraphs", num(n));
}
void CKOscillographDlg::SetVisibleDelay(bool v) {
    if (m_pScreen) m_pScreen->Put("VisibleDelay", num(v));
}
void CKOscillographDlg::SetTextFieldVisible(int f, bool v) {
    if (m_pScreen) m_pScreen->Call("SetTextFieldVisible", {num(f), num(v)});
}
void CKOscillographDlg::SetNumFields(int n) {
    if (m_pScreen) m_pScreen->Put("NumFields", num(n));
}
void CKOscillographDlg::SetTextFieldX(int f, double x) {
    if (m_pScreen) m_pScreen->Call("SetTextFieldX", {num(f), Variant(x)});
}
void CKOscillographDlg::SetTextFieldY(int f, double y) {
    if (m_pScreen) m_pScreen->Call("SetTextFieldY", {num(f), Variant(y)});
}
void CKOscillographDlg::SetTextFieldTxtColor(int f, uint32_t c) {
    if (m_pScreen) m_pScreen->Call("SetTextFieldTxtColor", {num(f), Variant(c)});
}
void CKOscillographDlg::SetTextFieldText(int f, const std::string& t) {
    m_FieldTexts[f] = t;
    if (m_pScreen) m_pScreen->Call("SetTextFieldText", {num(f), Variant(u16(t))});
}
void CKOscillographDlg::SetTextFieldAlign(int f, int a) {
    if (m_pScreen) m_pScreen->Call("SetTextFieldAlign", {num(f), num(a)});
}

// --- legends ---

std::string CKOscillographDlg::VoltText(int ch, double v) const {
    if (ch < 0 || ch > 2) return "?";
    return const_cast<CValueScale&>(m_State.m_VoltScales[std::size_t(ch)]).FormatWithUnit(v);
}

std::string CKOscillographDlg::TimeText(double t) const {
    return const_cast<CValueScale&>(m_State.m_TimeBaseScale).FormatWithUnit(t);
}

void CKOscillographDlg::ShowChannelLegend(int ch) {
    const int id = ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2;
    SetTextFieldText(kLegendField[ch],
                     TranslateText("К") + std::to_string(ch) + " " + ShownText(regulatorText(id)));
    SetTextFieldVisible(kLegendField[ch], m_Data.shown[ch] != 0);
}

void CKOscillographDlg::ShowMathLegend() {
    SetTextFieldText(kLegendField[0], TranslateText("Гор") + " " + ShownText(regulatorText(ctl::kTimeBase)));
}

void CKOscillographDlg::ShowTriggerLegend() {
    const int ch = m_Data.trigSource + 1;
    const double vpd = m_State.m_VoltScales[std::size_t(ch)].ValueAt(m_nVoltsEntry[ch]);
    SetTextFieldText(kTriggerField, TranslateText("Триг") + " " + TranslateText("К") + std::to_string(ch) +
                                        " " + ShownText(VoltText(ch, m_Data.level * vpd)));
}

void CKOscillographDlg::ShowDelayLegend() {
    SetTextFieldText(kDelayField,
                     TranslateText("Поз") + " " + ShownText(TimeText(m_Data.delay * m_Data.timeBase)));
}

void CKOscillographDlg::ShowPositionMessage(int k) {
    const std::string name = k == 0 ? TranslateText("Мат.") : std::to_string(k);
    SetTextFieldText(OscEngine::kMessageField, name + " " + TranslateText("верт.поз.") + " " +
                                                   FormatFixed(m_Data.pos[k], 2) + " " +
                                                   TranslateText("дел"));
    SetTextFieldVisible(OscEngine::kMessageField, true);
    StartTimer(kTimerMessage, kTimerMessageMs);
}

void CKOscillographDlg::ShowScreenMessage(const std::string& text) {
    SetTextFieldText(OscEngine::kMessageField, TranslateText(text));
    SetTextFieldVisible(OscEngine::kMessageField, true);
    StartTimer(kTimerMessage, kTimerMessageMs);
}

void CKOscillographDlg::TriggerColumn(bool on) {
    if (m_pScreen) m_pScreen->Put("VisibleSynchLevel", num(on));
    SetTextFieldVisible(kTriggerField, on);
    Refresh();
    for (int id : quillmar::TriggerColumn())
        EnableControl(id, on);
}

void CKOscillographDlg::MoveSynchLevel() {
    const int s = m_Data.trigSource + 1;
    m_dSynchLevel = TriggerMarker(m_Data.pos[s], m_Data.level, m_Data.inverted[s] != 0);
    if (m_pScreen) m_pScreen->Put("SynchLevelPos", Variant(m_dSynchLevel));
}

// --- events ---

void CKOscillographDlg::PressButton(int id, bool down) {
    if (CHostedCtrl* c = Control(id)) c->Put("Down", num(down));
    m_Value[id] = down;
    Variant none;
    OnControlEvent(id, "Click", std::span<Variant>(&none, 0));
}

// A regulator that takes the new index fires its own change event, which
// runs the handlers; only a regulator that did not (none, or one without
// its events) has them run here, so they run once either way.
void CKOscillographDlg::SelectEntry(int id, int index) {
    m_Index[id] = index;
    const uint64_t before = m_nControlEvents;
    if (CHostedCtrl* c = Control(id)) c->Put("ItemIndex", num(index));
    m_Index[id] = index;
    if (m_nControlEvents != before) return;
    Variant v = text(regulatorText(id));
    OnControlEvent(id, "Modify", std::span<Variant>(&v, 1));
}

void CKOscillographDlg::SetIndicator(int id, double value) {
    if (CHostedCtrl* c = Control(id)) c->Call("SetIndValue", {Variant(value)});
    Variant v(value);
    OnControlEvent(id, "Modify", std::span<Variant>(&v, 1));
}

void CKOscillographDlg::OnControlEvent(int id, const std::string& name, std::span<Variant> args) {
    if (m_bExited) return;
    ++m_nControlEvents;
    OscState& s = m_State;
    const PanelItem* item = FindItem(id);
    if (!item) return;
    CHostedCtrl* c = Control(id);
    if (item->kind == ItemKind::Button) {
        if (name != "Click") return;
        bool down = m_Value[id] != 0;
        if (c) {
            const Variant v = c->Get("Down");
            if (v.type() != varnik::com::VarType::Empty) down = integer(v) != 0;
        }
        m_Value[id] = down;
        switch (id) {
        case 1034:
        case 1035:
        case 1036: {
            const int k = id == 1036 ? 0 : id - 1033;
            m_Data.shown[k] = down;
            if (m_pScreen) m_pScreen->Call("SetChannelVisible", {num(k), num(down)});
            if (k > 0) SetTextFieldVisible(kLegendField[k], down);
            Refresh();
            for (int i : ChannelColumn(k))
                EnableControl(i, down);
            break;
        }
        case 1042:
        case 1048: {
            const int ch = id == 1042 ? 1 : 2;
            m_Data.inverted[ch] = down;
            if (m_Data.trigSource + 1 == ch) MoveSynchLevel();
            s.SetChannelFactor(ch, down);
            s.ClearDisplayAndPrevious();
            ResetAfterGlow();
            break;
        }
        case 1099:
            if (c) c->Put("Caption", text("ПУСК"));
            if (down) {
                s.m_nRunState = 1;
                if (!s.m_bDeviceOpen) break;
                if (m_pEngine->Restart() != 0) {
                    m_pEngine->ReportDeviceError(kCannotStart, true);
                } else if (m_pEngine->ConfigureAndStart()) {
                    s.ClearDisplayAndPrevious();
                    s.m_bReconfigure = s.m_bGeometryChanged = false;
                } else {
                    m_pEngine->ReportDeviceError(kCannotConnect, true);
                }
            } else {
                s.m_nRunState = 0;
                if (s.m_bDeviceOpen) m_pEngine->Stop();
            }
            break;
        case 1127:
            if (c) c->Put("Caption", text("РАЗВЕРНУТЬ"));
            SwitchLayout(down);
            break;
        case 1100:
            if (down) OpenMeasureDialog();
            break;
        case 1223:
            if (down) {
                OpenColourSheet();
                if (c) c->Put("Down", num(0));
            }
            break;
        case 1182:
            ShowSpectrumWindow(down);
            break;
        case 1158:
            if (down) {
                PressButton(1099, false);
                RecordSignal();
                if (c) c->Put("Down", num(0));
                PressButton(1099, true);
                s.m_bReconfigure = true;
            }
            break;
        case 1110:
            CallAfter([this] { OnCancel(); });
            break;
        default:
            break;
        }
        return;
    }
    if (name != "Modify") return;
    if (item->kind == ItemKind::Indicator) {
        double v = args.empty() ? 0 : dbl(args[0]);
        if (c) {
            const Variant r = c->Get("Value");
            if (r.type() == varnik::com::VarType::R8 || r.type() == varnik::com::VarType::R4) v = dbl(r);
        }
        m_Value[id] = v;
        switch (id) {
        case 1039:
        case 1045:
        case 1051: {
            const int k = id == 1051 ? 0 : id == 1039 ? 1 : 2;
            m_Data.pos[k] = float(v);
            m_dChannelPos[k] = ToScreen(v);
            if (m_pScreen) m_pScreen->Call("SetChannelPos", {num(k), Variant(ToScreen(v))});
            if (k > 0 && m_Data.trigSource + 1 == k) MoveSynchLevel();
            ShowPositionMessage(k);
            ResetAfterGlow();
            Refresh();
            break;
        }
        case 1054:
            m_Data.delay = float(v);
            m_dDelayPos = ToScreen(v);
            if (m_pScreen) m_pScreen->Put("DelayPos", Variant(m_dDelayPos));
            m_pEngine->ApplyDelay();
            ShowDelayLegend();
            s.m_bReconfigure = true;
            break;
        case 1040:
            m_Data.level = float(v);
            MoveSynchLevel();
            ShowTriggerLegend();
            m_pEngine->ApplyTriggerLevel();
            s.m_bReconfigure = true;
            break;
        default:
            break;
        }
        return;
    }
    // A regulator: its ItemIndex.
    int index = m_Index[id];
    if (c) {
        const Variant r = c->Get("ItemIndex");
        if (r.type() != varnik::com::VarType::Empty) index = integer(r);
    }
    m_Index[id] = index;
    switch (id) {
    case 1044:
    case 1050: {
        const int ch = id == 1044 ? 1 : 2;
        m_Data.probe[ch] = index;
        const IndicatorLimits r = ProbeRange(index);
        m_State.m_VoltScales[std::size_t(ch)].SetRange(float(r.min), float(r.max));
        FillVoltScale(ch);
        SelectEntry(ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2, m_nVoltsEntry[ch]);
        ResetAfterGlow();
        break;
    }
    case 1102:
    case 1103: {
        const int ch = id == 1102 ? 1 : 2;
        m_nVoltsEntry[ch] = index;
        m_Data.volts[ch] = m_State.m_VoltScales[std::size_t(ch)].ValueAt(index);
        m_pEngine->ApplyRange(ch);
        s.m_bReconfigure = true;
        ShowChannelLegend(ch);
        ShowTriggerLegend();
        Refresh();
        break;
    }
    case 1093:
    case 1094: {
        const int ch = id == 1093 ? 1 : 2;
        m_Data.coupling[ch] = index;
        m_pEngine->ApplyCoupling(ch);
        s.m_bReconfigure = true;
        break;
    }
    case 1104: {
        m_Data.timeBase = m_State.m_TimeBaseScale.ValueAt(index);
        m_pEngine->UpdateRollMode();
        m_pEngine->ApplySweepDuration();
        s.m_bReconfigure = s.m_bGeometryChanged = true;
        ShowMathLegend();
        ShowDelayLegend();
        m_pEngine->ApplyDelay();
        Refresh();
        if (quillmar::IsFastTimebase(m_Data.timeBase)) {
            // Also when the flag is already set: the settings restore it before the entry is selected.
            for (int i : {1153, 1155, 1154, 1078})
                EnableControl(i, false);
            s.m_bFastTimebase = true;
        } else if (s.m_bFastTimebase) {
            EnableControl(1153, true);
            EnableControl(1154, true);
            if (m_Data.acqMode == 0) {
                EnableControl(1155, true);
                EnableControl(1078, true);
            }
            s.m_bFastTimebase = false;
        }
        break;
    }
    case 1105:
        m_Data.math = index;
        break;
    case 1106:
        m_Data.trigSource = index;
        if (m_pScreen) {
            const Variant col = m_pScreen->Call("GetChannelColor", {num(index + 1)});
            m_pScreen->Put("ClrSynchLevel", col);
        }
        MoveSynchLevel();
        ShowTriggerLegend();
        Refresh();
        m_pEngine->ApplyTriggerSource();
        s.m_bReconfigure = true;
        break;
    case 1074:
        m_Data.trigEdge = index;
        m_pEngine->ApplyTriggerEdge();
        s.m_bReconfigure = true;
        break;
    case 1107:
        m_Data.trigMode = index;
        m_pEngine->ApplyTriggerMode();
        s.m_bReconfigure = true;
        break;
    case 1153: {
        m_Data.acqMode = index;
        const bool on = index == 0 && !quillmar::IsFastTimebase(m_Data.timeBase);
        EnableControl(1155, on);
        EnableControl(1078, on);
        m_pEngine->ApplyAcquisitionMode();
        s.m_bReconfigure = s.m_bGeometryChanged = true;
        break;
    }
    case 1155:
        m_pEngine->ApplyAverages();
        m_Data.averages = int16_t(index);
        s.m_bReconfigure = s.m_bGeometryChanged = true;
        break;
    case 1160: {
        m_Data.afterglow = index;
        const Afterglow a = AfterglowFor(index);
        s.m_nAfterglow = a.graphs;
        if (m_pScreen) {
            m_pScreen->Put("AFTERGLOWSTYLE", num(a.style));
            m_pScreen->Put("AfterGlowGraphs", num(a.graphs));
        }
        Refresh();
        break;
    }
    case 1167:
        m_Data.interpolation = index;
        m_pEngine->RecomputeGeometry();
        if (m_pScreen)
            for (int k = 0; k < 3; ++k)
                m_pScreen->Call("SetChannelStyle", {num(k), num(index != 0)});
        ResetAfterGlow();
        break;
    default:
        break;
    }
}

void CKOscillographDlg::OnParametersChanged() {
    if (!m_pScreen || m_bExited) return;
    OscState& s = m_State;
    auto indicator = [this](int id, double v) {
        CHostedCtrl* c = Control(id);
        double r = v;
        if (c) {
            c->Call("SetIndValue", {Variant(v)});
            const Variant back = c->Get("Value");
            if (back.type() == varnik::com::VarType::R8 || back.type() == varnik::com::VarType::R4)
                r = dbl(back);
        }
        m_Value[id] = r;
        return r;
    };
    static const int kPosIds[3] = {1051, 1039, 1045};
    for (int k = 0; k < 3; ++k) {
        const double p = dbl(m_pScreen->Call("GetChannelPos", {num(k)}));
        if (p == m_dChannelPos[k]) continue;
        const double v = indicator(kPosIds[k], ToDivisions(p));
        m_Data.pos[k] = float(v);
        if (k > 0 && m_Data.trigSource + 1 == k) MoveSynchLevel();
        m_dChannelPos[k] = ToScreen(v);
        m_pScreen->Call("SetChannelPos", {num(k), Variant(m_dChannelPos[k])});
        ShowPositionMessage(k);
        ResetAfterGlow();
    }
    const double marker = dbl(m_pScreen->Get("SynchLevelPos"));
    if (marker != m_dSynchLevel) {
        const int src = m_Data.trigSource + 1;
        const double C = m_Data.pos[src], M = ToDivisions(marker);
        const double L = indicator(1040, m_Data.inverted[src] ? -(M - C) : M - C);
        m_Data.level = float(L);
        MoveSynchLevel();
        ShowTriggerLegend();
        m_pEngine->ApplyTriggerLevel();
        s.m_bReconfigure = true;
    }
    const double delay = DelayPos();
    if (delay != m_dDelayPos) {
        const double v = indicator(1054, ToDivisions(delay));
        m_dDelayPos = ToScreen(v);
        m_pScreen->Put("DelayPos", Variant(m_dDelayPos));
        m_Data.delay = float(v);
        m_pEngine->ApplyDelay();
        s.m_bReconfigure = true;
        ShowDelayLegend();
    }
    static const char* const kMarkers[4] = {"MarkerX1Pos", "MarkerX2Pos", "MarkerY1Pos", "MarkerY2Pos"};
    double m[4];
    for (int i = 0; i < 4; ++i)
        m[i] = dbl(m_pScreen->Get(kMarkers[i]));
    if (m[0] != m_dMarkers[0] || m[1] != m_dMarkers[1]) {
        m_Data.markerX1 = float(ToDivisions(m[0]));
        m_Data.markerX2 = float(ToDivisions(m[1]));
        m_dMarkers[0] = m[0];
        m_dMarkers[1] = m[1];
        if (s.m_nRunState == 0) s.m_bNewData = true;
    }
    if (m[2] != m_dMarkers[2] || m[3] != m_dMarkers[3]) {
        m_Data.markerY1 = float(ToDivisions(m[2]));
        m_Data.markerY2 = float(ToDivisions(m[3]));
        m_dMarkers[2] = m[2];
        m_dMarkers[3] = m[3];
        if (s.m_nRunState == 1) s.m_bNewData = true;
    }
}

// --- messages of the secondary windows ---

int CKOscillographDlg::OnSpectrumClosed() {
    if (m_pSpectrum) m_pSpectrum->Hide();
    m_bSpectrumShown = false;
    if (CHostedCtrl* c = Control(1182)) c->Put("Down", num(0));
    return 0;
}

// --- the spectrum window ---

void CKOscillographDlg::ShowSpectrumWindow(bool show) {
    if (!show) {
        if (m_pSpectrum) m_pSpectrum->Hide();
        m_bSpectrumShown = false;
        return;
    }
    if (!m_pSpectrum) {
        m_pSpectrum = new CSpectrDlg([this] {
            // Message 1074.
            CallAfter([this] { OnSpectrumClosed(); });
        });
        m_pSpectrum->SetIcons(GetIcons());
        if (!m_pSpectrum->Initialise(m_bSpectrumSavesPresent ? &m_SpectrumSaves : nullptr)) {
            std::fprintf(stderr, "quillmar: the spectrum window's controls could not be created\n");
            m_pSpectrum->Destroy();
            m_pSpectrum = nullptr;
            if (CHostedCtrl* c = Control(1182)) c->Put("Down", num(0));
            return;
        }
    }
    m_pSpectrum->Show();
    UpdateSpectrumScales();
    m_bSpectrumShown = true;
}

void CKOscillographDlg::UpdateSpectrumScales() {
    if (!m_pSpectrum) return;
    float duration = 0;
    std::memcpy(&duration, reinterpret_cast<const uint8_t*>(m_State.m_Device.m_pInfo) + 372, sizeof duration);
    const int q = int(m_State.g_SpectrumInputs[1].size());
    const SpectrumAxis a = ComputeSpectrumAxis(m_State.m_nSweepLength, duration, q, m_State.m_FrequencyScale);
    m_pSpectrum->SetScales({int(m_State.g_SpectrumInputs[1].size()), int(m_State.g_SpectrumInputs[2].size())},
                           a.xEnd, m_State.m_FrequencyScale.UnitText(a.unit));
}

int CKOscillographDlg::SpectrumWindowCode() const {
    return m_pSpectrum ? m_pSpectrum->WindowCode() : m_SpectrumSaves.window;
}

void CKOscillographDlg::PutSpectrum(int channel, const float* values, int count) {
    if (m_pSpectrum && m_bSpectrumShown) m_pSpectrum->Draw(channel, values, count);
}

// --- the colour sheet ---

void CKOscillographDlg::SetListColour(ColourKind kind, int property, uint32_t colour, bool enabled) {
    static const char* const kButton[3] = {"ClrText", "ClrBgr", "ClrPressed"};
    static const char* const kLabel[3] = {"ClrDig", "ClrFon", nullptr};
    const char* name = kind == kLabels ? kLabel[property] : kButton[property];
    if (!name || (property == 2 && kind != kHeadButtons && kind != kFuncButtons)) return;
    for (int id : ControlList(kind)) {
        CHostedCtrl* c = Control(id);
        if (c && c->Window() && ControlEnabled(id) == enabled) c->Put(name, Variant(colour));
    }
}

void CKOscillographDlg::SetDisabledText(uint32_t colour) {
    for (int k = 0; k < 5; ++k)
        SetListColour(ColourKind(k), 0, colour, false);
}

void CKOscillographDlg::SetDisabledBackground(uint32_t colour) {
    for (int k = 0; k < 5; ++k) {
        SetListColour(ColourKind(k), 1, colour, false);
        SetListColour(ColourKind(k), 2, colour, false);
    }
}

void CKOscillographDlg::OpenColourSheet() {
    if (!m_pColourSheet) m_pColourSheet = std::make_unique<CKOscPropSheet>(this);
    if (m_pColourSheet->DoModal(m_Colors, m_Options.driveColourSheet) == IDOK)
        ApplyColourSheet(m_pColourSheet->Model());
    m_pColourSheet.reset();
}

void CKOscillographDlg::ApplyColourSheet(const ColourSheetModel& m) {
    auto screen = [this](const char* name, uint32_t c) {
        if (m_pScreen) m_pScreen->Put(name, Variant(c));
    };
    // 1. Grid and background.
    if (m.displayChanged[7]) screen("ClrGrid", m_Colors.grid = m.display[7]);
    if (m.displayChanged[6]) screen("ClrBgr", m_Colors.background = m.display[6]);
    // 2. The channels, and what shows their colours.
    for (int k = 0; k < 3; ++k) {
        if (!m.displayChanged[std::size_t(k)]) continue;
        m_Colors.channel[k] = m.display[std::size_t(k)];
        if (m_pScreen) {
            m_pScreen->Call("SetChannelColor", {num(k), Variant(m_Colors.channel[k])});
            const int source = m_Data.trigSource + 1;
            m_pScreen->Put("ClrSynchLevel", m_pScreen->Call("GetChannelColor", {num(source)}));
        }
        ShowTriggerLegend();
        ShowRowSources();
        ShowRowKinds();
        ShowRowValues();
        SetTextFieldTxtColor(kLegendField[k], m_Colors.channel[k]);
        if (k == 0)
            ShowMathLegend();
        else
            ShowChannelLegend(k);
    }
    // 3. The markers.
    if (m.displayChanged[3]) screen("ClrMarkerX", m_Colors.markerX = m.display[3]);
    if (m.displayChanged[4]) screen("ClrMarkerY", m_Colors.markerY = m.display[4]);
    if (m.displayChanged[5]) screen("ClrDelay", m_Colors.delay = m.display[5]);
    // 4. The enabled controls of each kind.
    struct Step {
        int index;
        ColourKind kind;
        int property;
    };
    static constexpr Step kSteps[] = {{0, kHeadButtons, 1},  {1, kHeadButtons, 0}, {2, kHeadButtons, 2},
                                      {10, kFuncButtons, 0}, {9, kFuncButtons, 1}, {11, kFuncButtons, 2},
                                      {3, kLabels, 0},       {4, kLabels, 1},      {5, kIndicators, 0},
                                      {6, kIndicators, 1},   {7, kRegulators, 0},  {8, kRegulators, 1}};
    for (const Step& st : kSteps) {
        if (!m.shellChanged[std::size_t(st.index)]) continue;
        const uint32_t c = m.shell[std::size_t(st.index)];
        SetListColour(st.kind, st.property, c, true);
        KindColours& k = m_Colors.on[std::size_t(st.kind)];
        (st.property == 0 ? k.text : st.property == 1 ? k.face : k.pressed) = c;
    }
    // 5., 6. Disabled controls.
    if (m.shellChanged[12]) {
        SetDisabledText(m.shell[12]);
        for (auto& k : m_Colors.off)
            k.text = m.shell[12];
    }
    if (m.shellChanged[13]) {
        SetDisabledBackground(m.shell[13]);
        for (int k = 0; k < 5; ++k) {
            m_Colors.off[std::size_t(k)].face = m.shell[13];
            if (k == kHeadButtons || k == kFuncButtons) m_Colors.off[std::size_t(k)].pressed = m.shell[13];
        }
    }
}

// --- signal recording ---

void CKOscillographDlg::RecordSignal() {
    std::error_code ec;
    // 1. The folder of the last record, else the result folder.
    std::string folder = m_Record.resultDir;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        folder = m_ResultFolder;
        // A fresh setup has no result folder yet: it is made, so that the
        // dialog opens in it and the proposed record lands there.
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec)
                varnik::os::eventLog(varnik::os::Severity::Warning, "Quillmar",
                                     "cannot make the result folder " + folder + ": " + ec.message());
        }
    }
    // 2., 3.
    const std::string filter =
        TranslateText("Файл результатов") + "(*.dtu)|*.dtu|" + TranslateText("Все файлы") + "(*.*)|*.*|";
    const Variant next = m_Durnel.Call(
        "GetNextFileInDir", {Variant(u16(folder)), Variant(u16(m_Record.baseName)), Variant(u".dtu")});
    std::string proposed =
        next.type() == varnik::com::VarType::Text ? varnik::os::utf16ToUtf8(next.asText()) : "";
    if (proposed.empty()) proposed = m_Record.baseName + "1.dtu";
    // 4. The save dialog.
    std::string chosen;
    if (m_Options.chooseRecordFile) {
        chosen = m_Options.chooseRecordFile(folder, proposed, filter);
    } else if (!std::getenv("VARNIK_NONINTERACTIVE")) {
        std::string wxFilter = filter;
        if (!wxFilter.empty() && wxFilter.back() == '|') wxFilter.pop_back();
        wxFileDialog d(this, wxString::FromUTF8(TranslateText("Записать сигнал в файл")),
                       wxString::FromUTF8(folder), wxString::FromUTF8(proposed), wxString::FromUTF8(wxFilter),
                       wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (d.ShowModal() == wxID_OK) chosen = d.GetPath().utf8_string();
    }
    // 5.
    if (chosen.empty()) return;
    const std::filesystem::path path(chosen);
    m_Record.filePath = chosen;
    m_Record.baseName = path.filename().string();
    m_Record.resultDir = path.parent_path().string() + "/";
    const std::array<bool, 3> shown{m_Data.shown[0] != 0, m_Data.shown[1] != 0, m_Data.shown[2] != 0};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    const bool haveTime = localtime_r(&now, &local) != nullptr;
    if (WriteRecordHeader(chosen, shown, haveTime ? &local : nullptr)) {
        std::array<double, 3> factor{1.0, 0, 0};
        for (int c = 1; c <= 2; ++c)
            factor[std::size_t(c)] = 10000.0 * m_State.m_VoltScales[std::size_t(c)].ValueAt(m_nVoltsEntry[c]);
        float duration = 0;
        std::memcpy(&duration, reinterpret_cast<const uint8_t*>(m_State.m_Device.m_pInfo) + 372,
                    sizeof duration);
        try {
            WriteRecordRows(chosen, RecordColumns(shown), factor, m_State.g_Display, m_State.m_nSweepLength,
                            duration);
        } catch (const ArrayError&) {
            SetTextFieldText(OscEngine::kMessageField, TranslateText("Запись сигнала прервана"));
            SetTextFieldVisible(OscEngine::kMessageField, true);
            StartTimer(kTimerMessage, kTimerMessageMs);
        }
    } else {
        // The rows would have nowhere to go: the screen says so.
        SetTextFieldText(OscEngine::kMessageField, TranslateText("Файл записи не создан"));
        SetTextFieldVisible(OscEngine::kMessageField, true);
        StartTimer(kTimerMessage, kTimerMessageMs);
    }
    m_Record.baseName = "osc_signal_";
}

// --- automation mode ---

void CKOscillographDlg::OnParameterMessage() {
    if (m_bExited) return;
    uint32_t size = 0;
    const Variant r1 = m_Ganrel.Call("GetSizeCurParam", {Variant(static_cast<void*>(&size))});
    if (r1.type() == varnik::com::VarType::Empty || integer(r1) != 0) return;
    if (m_pParam->Reserve(size) != 0) return;
    const Variant r2 = m_Ganrel.Call("GetParam", {Variant(static_cast<void*>(m_pParam.get()))});
    if (r2.type() == varnik::com::VarType::Empty || integer(r2) != 0) return;
    const varnik::unit2::Unit2Record& p = *m_pParam;
    std::optional<double> value;
    if (p.data && p.count > 0) {
        if (p.kind == 3 && p.size >= 4)
            value = double(*static_cast<const int32_t*>(p.data));
        else if (p.kind == 4 && p.size >= 4)
            value = double(*static_cast<const float*>(p.data));
        else if (p.kind == 5 && p.size >= 8)
            value = *static_cast<const double*>(p.data);
    }
    ApplyParameter(p.number, value);
}

void CKOscillographDlg::SelectIfListed(int id, int f) {
    auto i = m_Lists.find(id);
    if (i != m_Lists.end() && f >= 0 && f < int(i->second.size())) SelectEntry(id, f);
}

void CKOscillographDlg::ApplyParameter(int number, std::optional<double> value) {
    // Any other kind of value keeps the previous one. A value with no
    // integer or float form (NaN, infinities, beyond the int32 range) does
    // nothing at all, and is not kept for the next text parameter either.
    if (value) {
        const double x = *value;
        if (!std::isfinite(x) || x <= double(INT32_MIN) - 1.0 || x >= double(INT32_MAX) + 1.0) return;
        m_dParamValue = x;
    }
    const double v = m_dParamValue;
    const int f = int(std::trunc(v));
    const float e = float(v);
    const int ch = m_nParamChannel;
    auto ofChannel = [ch](int id1, int id2) { return ch == 1 ? id1 : ch == 2 ? id2 : 0; };
    auto press = [this](int id, int down) {
        if (id) PressButton(id, down != 0);
    };
    auto indicator = [this](int id, float x) {
        if (id) SetIndicator(id, x);
    };
    CMeasureDlg& dlg = *m_pMeasureDlg;
    const int mode = m_State.m_nTableMode;
    switch (number) {
    case 0:
        if (f == 1 || f == 2) m_nParamChannel = f;
        break;
    case 1:
        press(ofChannel(1034, 1035), f);
        break;
    case 2:
        if (ch == 1 || ch == 2) {
            const int i = m_State.m_VoltScales[std::size_t(ch)].IndexOfValue(e);
            SelectIfListed(ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2, i);
        }
        break;
    case 3:
        if (int id = ofChannel(1093, 1094)) SelectIfListed(id, f);
        break;
    case 4:
        if (int id = ofChannel(1044, 1050)) SelectIfListed(id, f);
        break;
    case 5:
        press(ofChannel(1042, 1048), f);
        break;
    case 6:
        indicator(ofChannel(1039, 1045), e);
        break;
    case 10:
        press(1036, f);
        break;
    case 11:
        indicator(1051, e);
        break;
    case 12:
        SelectIfListed(1105, f);
        break;
    case 20:
        indicator(1054, e);
        break;
    case 21:
        SelectIfListed(1104, m_State.m_TimeBaseScale.IndexOfValue(e));
        break;
    case 22:
        indicator(1040, e);
        break;
    case 23:
    case 24:
    case 25: {
        static constexpr int ids[] = {1106, 1074, 1107};
        SelectIfListed(ids[number - 23], f);
        break;
    }
    case 26:
    case 27:
    case 28:
    case 29: {
        static constexpr int ids[] = {1167, 1160, 1153, 1155};
        SelectIfListed(ids[number - 26], f);
        break;
    }
    case 30:
        press(1127, f);
        break;
    case 41:
        if (f >= 0 && f <= 4) m_nParamField = f;
        break;
    case 42:
    case 43: {
        if (f < 0) break;
        const bool isKind = number == 43;
        if (dlg.IsOpen()) {
            dlg.SelectEntry(mdlg::kFirstSource + 2 * m_nParamField + (isKind ? 1 : 0), f);
        } else if (mode >= kTableMeasure && mode <= kTableYMarkers) {
            const int count = isKind ? kKindCount[std::size_t(mode)] : kSourceCount;
            if (f >= count) break;
            LoadMeasureRows();
            MeasureRow& r = m_State.m_MeasureRows[std::size_t(m_nParamField)];
            (isKind ? r.KindIn(mode) : r.SourceIn(mode)) = f;
            SaveMeasureRows();
        }
        break;
    }
    case 44:
        if (dlg.IsOpen()) {
            if (f == 1) {
                dlg.Press(mdlg::kXMarkers, false);
                dlg.Press(mdlg::kYMarkers, false);
            } else if (f == 2) {
                dlg.Press(mdlg::kXMarkers, true);
            } else if (f == 3) {
                dlg.Press(mdlg::kYMarkers, true);
            }
        } else if (f >= 1 && f <= 3) {
            LoadMeasureRows();
            m_State.m_nTableMode = f;
            SaveMeasureRows();
        }
        break;
    case 45:
        if (dlg.IsOpen() && (f == 0 || f == 1)) dlg.Press(f == 1 ? mdlg::kSet : mdlg::kCancel, true);
        break;
    case 50:
        press(1182, f);
        break;
    case 255:
        // Explicit for the client: 0 releases the start/stop button (stop),
        // any other value presses it (start); then its event runs.
        if (Control(1099)) PressButton(1099, f != 0 || v != 0);
        break;
    case 51:
        if (m_pSpectrum && (ch == 1 || ch == 2)) m_pSpectrum->PressChannel(ch, f != 0);
        break;
    case 52:
        if (m_pSpectrum && f >= 0 && f < int(WindowNames().size())) m_pSpectrum->SelectWindowCode(f);
        break;
    default:
        break;
    }
}

int CKOscillographDlg::OnMeasureClosed() {
    if (CHostedCtrl* c = Control(1100)) c->Put("Down", num(0));
    return 0;
}

// --- the settings file ---

std::filesystem::path CKOscillographDlg::SettingsFile() const {
    return std::filesystem::path(m_ConfigFolder) / kSettingsFileName;
}

PanelLimits CKOscillographDlg::LivePanelLimits() const {
    PanelLimits p;
    p.range = [this](int id) -> std::optional<IndicatorLimits> {
        if (!m_Controls.count(id)) return std::nullopt;
        return LimitsOf(id);
    };
    p.entries = [this](int id) -> std::optional<int> {
        auto i = m_Lists.find(id);
        if (!m_Controls.count(id) || i == m_Lists.end()) return std::nullopt;
        return int(i->second.size());
    };
    return p;
}

bool CKOscillographDlg::LoadSettings() {
    CGlobalSaves g;
    if (!LoadSettingsFile(SettingsFile(), g, LivePanelLimits())) return false;
    ApplySettings(g);
    return true;
}

void CKOscillographDlg::ApplySettings(const CGlobalSaves& g) {
    const int32_t runState = m_Data.runState;
    m_Data = g.data;
    m_Data.spectrum = 0;
    // The stored run state is not used: the start-up starts acquisition.
    m_Data.runState = runState;
    m_MeasureCopy = g.rows;
    m_State.m_MeasureRows = g.rows;
    m_State.m_nTableMode = g.tableMode;
    m_SpectrumSaves = g.spectrum;
    m_bSpectrumSavesPresent = true;
    m_Colors = g.colours;
    m_Record = g.record;
    // The flags as the time-base rules give them for the stored time base;
    // selecting its entry then sets the controls that depend on them.
    m_State.m_bRollMode = quillmar::IsRollTimebase(m_Data.timeBase);
    m_State.m_bFastTimebase = quillmar::IsFastTimebase(m_Data.timeBase);
}

void CKOscillographDlg::ResetSettings() {
    m_Data.ResetSettings();
    for (int r = 0; r < 5; ++r)
        m_State.m_MeasureRows[std::size_t(r)] = MeasureRow::Default(r);
    m_MeasureCopy = m_State.m_MeasureRows;
    m_State.m_nTableMode = kTableMeasure;
    m_Record.baseName = "osc_signal_";
    const Variant v = m_Durnel.Call("Durnel", {Variant(u16("DirResult"))});
    std::string dir =
        v.type() == varnik::com::VarType::Text ? varnik::os::utf16ToUtf8(v.asText()) : std::string();
    if (dir.empty()) dir = varnik::os::queryDir(varnik::os::StdDir::Result);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    m_Record.resultDir = dir;
    m_Record.filePath = dir + "osc_signal.dtu";
}

CGlobalSaves CKOscillographDlg::CollectSettings() const {
    CGlobalSaves g;
    g.data = m_Data;
    g.data.version = kSettingsVersion;
    g.data.spectrum = m_bSpectrumShown ? 1 : 0;
    g.data.runState = m_State.m_nRunState;
    for (int c = 1; c <= 2; ++c)
        g.data.volts[c] = m_State.m_VoltScales[std::size_t(c)].ValueAt(m_nVoltsEntry[c]);
    g.rows = m_MeasureCopy;
    g.tableMode = m_State.m_nTableMode;
    g.spectrum = m_SpectrumSaves;
    if (m_pSpectrum) m_pSpectrum->Save(g.spectrum);
    g.colours = m_Colors;
    g.record = m_Record;
    return g;
}

void CKOscillographDlg::SaveSettings() {
    if (m_ConfigFolder.empty()) return;
    CGlobalSaves g = CollectSettings();
    CheckSettings(g, LivePanelLimits());
    // The configuration folder of a fresh installation may not exist yet.
    std::error_code ec;
    std::filesystem::create_directories(m_ConfigFolder, ec);
    std::string why;
    if (!SaveSettingsFile(SettingsFile(), g, &why)) {
        // Nothing is shown at exit; the failure is kept in the logs.
        varnik::os::eventLog(varnik::os::Severity::Warning, "Quillmar", "settings not saved: " + why);
        varnik::os::debugOut("Quillmar: settings not saved: " + why);
    }
}

void CKOscillographDlg::LoadMeasureRows() {
    m_State.m_MeasureRows = m_MeasureCopy;
}

void CKOscillographDlg::SaveMeasureRows() {
    m_MeasureCopy = m_State.m_MeasureRows;
    if (m_pScreen) {
        m_pScreen->Put("VisibleMarkerX", num(m_State.m_nTableMode == kTableXMarkers));
        m_pScreen->Put("VisibleMarkerY", num(m_State.m_nTableMode == kTableYMarkers));
    }
    ShowRowSources();
    ShowRowKinds();
    ShowRowValues();
}

void CKOscillographDlg::OpenMeasureDialog() {
    LoadMeasureRows();
    const int r =
        m_pMeasureDlg->DoModal(m_State.m_MeasureRows, m_State.m_nTableMode, m_Options.driveMeasureDialog);
    if (r == -1) {
        Message("Не удалось создать диалог. Перезапустите программу и попробуйте снова.");
        return;
    }
    if (r != IDOK) return;
    m_pMeasureDlg->Selections().Store(m_State.m_MeasureRows);
    m_State.m_nTableMode = m_pMeasureDlg->Selections().mode;
    SaveMeasureRows();
}

std::string CKOscillographDlg::FieldText(int field) const {
    auto i = m_FieldTexts.find(field);
    return i == m_FieldTexts.end() ? std::string() : i->second;
}

CursorInputs CKOscillographDlg::CursorsOf(int row, int mode) const {
    CursorInputs c;
    const int ch = m_State.m_MeasureRows[std::size_t(row)].SourceIn(mode) + 1;
    c.x1 = m_Data.markerX1, c.x2 = m_Data.markerX2, c.y1 = m_Data.markerY1, c.y2 = m_Data.markerY2;
    c.delay = m_Data.delay;
    c.timeBase = m_Data.timeBase;
    c.voltsPerDiv = m_State.m_VoltScales[std::size_t(ch)].ValueAt(m_nVoltsEntry[ch]);
    c.markerX1Pos = ToScreen(m_Data.markerX1);
    c.markerX2Pos = ToScreen(m_Data.markerX2);
    c.display = &m_State.g_Display[std::size_t(ch)];
    c.pointsShown = m_State.m_nPointsShown;
    c.triggerOffset = m_State.m_nTriggerOffset;
    return c;
}

void CKOscillographDlg::ShowMeasurement(int row, std::optional<double> value) {
    if (row < 0 || row > 4) return;
    const int mode = m_State.m_nTableMode;
    std::string t = " ";
    if (mode >= kTableMeasure && mode <= kTableYMarkers) {
        const MeasureRow& r = m_State.m_MeasureRows[std::size_t(row)];
        const int source = r.SourceIn(mode), kind = r.KindIn(mode);
        if (source >= 0 && source < kSourceCount) {
            const int ch = source + 1;
            ReadoutScales scales{m_State.m_TimeBaseScale, m_State.m_VoltScales[std::size_t(ch)],
                                 m_State.m_FrequencyScale, m_State.m_PhaseScale};
            const CursorInputs c = CursorsOf(row, mode);
            if (mode == kTableMeasure)
                t = MeasurementText(kind, value, c.voltsPerDiv, c.timeBase, scales);
            else if (mode == kTableXMarkers)
                t = XCursorText(kind, c, scales);
            else
                t = YCursorText(kind, c, scales);
        }
    }
    SetTextFieldText(3 * row + 2, ShownText(t));
}

void CKOscillographDlg::ShowRowSources() {
    const int mode = m_State.m_nTableMode;
    for (int r = 0; r < 5; ++r) {
        std::string t = " ";
        if (mode >= kTableMeasure && mode <= kTableYMarkers) {
            const int source = m_State.m_MeasureRows[std::size_t(r)].SourceIn(mode);
            if (source >= 0 && source < kSourceCount) {
                t = TranslateText(SourceList()[std::size_t(source)]);
                for (int f = 0; f < 3; ++f)
                    SetTextFieldTxtColor(3 * r + f, m_Colors.channel[source + 1]);
            }
        }
        SetTextFieldText(3 * r, t);
    }
}

void CKOscillographDlg::ShowRowKinds() {
    const int mode = m_State.m_nTableMode;
    const std::vector<std::string>& kinds = KindList(mode);
    for (int r = 0; r < 5; ++r) {
        std::string t = " ";
        if (!kinds.empty()) {
            const int kind = m_State.m_MeasureRows[std::size_t(r)].KindIn(mode);
            if (kind >= 0 && kind < int(kinds.size())) t = TranslateText(kinds[std::size_t(kind)]);
        }
        SetTextFieldText(3 * r + 1, t);
    }
}

void CKOscillographDlg::ShowRowValues() {
    for (int r = 0; r < 5; ++r) {
        try {
            m_pEngine->MeasurementValue(r);
        } catch (const ArrayError&) {
            // No sweep to measure yet: the row shows no value.
            ShowMeasurement(r, std::nullopt);
        }
    }
}

void CKOscillographDlg::ShowAbout() {
    const std::string line = AboutLine(TranslateText(kAboutFormat), QUILLMAR_VERSION_MAJOR,
                                       QUILLMAR_VERSION_MINOR, QUILLMAR_VERSION_PATCH, 0);
    if (m_Options.messageSink && !m_Options.driveAbout) return m_Options.messageSink(line);
    // Dialog 100: the version line 1268 and OK.
    DialogTemplate about;
    about.id = 100;
    about.caption = u16(TranslateText("About Quillmar"));
    about.cx = 235;
    about.cy = 55;
    about.face = u"MS Shell Dlg";
    about.pointSize = 8;
    about.items = {{1268, "STATIC", u"Quillmar", 40, 10, 188, 8, 0},
                   {IDOK, "DEFPUSHBUTTON", u"OK", 178, 33, 50, 16, 0}};
    class CAboutDlg : public CDialog {
    public:
        CAboutDlg(const DialogTemplate& t, wxWindow* parent, std::u16string line,
                  std::function<void(CDialog&)> drive)
            : CDialog(t, parent), line_(std::move(line)), drive_(std::move(drive)) {}
        // The version line goes into the static once it exists, from the
        // dialog's own wide string.
        bool OnInitDialog() override {
            SetDlgItemText(1268, line_);
            if (drive_) wxdialog()->CallAfter([this] { drive_(*this); });
            return true;
        }

    private:
        std::u16string line_;
        std::function<void(CDialog&)> drive_;
    };
    CAboutDlg box(about, this, u16(line), m_Options.driveAbout);
    box.DoModal();
}

} // namespace quillmar
