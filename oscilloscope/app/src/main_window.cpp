#include "main_window.h"
#include "control_values.h"
#include "fft_frame.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include "varnik/com/dispatch.h"
#include "varnik/help_launcher.h"
#include "varnik/os/pathlib.h"
#include "varnik/translation.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/postoffice.h"
#include "varnik/ui/resource.h"

using varnik::com::Variant;

namespace quillmar {

namespace {

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

constexpr int kScreenId = 1000;

} // namespace

const char* CKOscillographDlg::kAboutFormat = "Quillmar версия %d.%d.%d.%d";

CKOscillographDlg::CKOscillographDlg(Options options)
    : wxFrame(nullptr, wxID_ANY, "Quillmar"), m_Options(std::move(options)),
      m_Host(*this,
             {[this](int id) { OnTimer(id); }, [this] { ReleaseStartButton(); },
              [this](bool enable) { EnableRollControls(enable); }, [this] { UpdateSpectrumScales(); }}),
      m_Spectrum(m_State,
                 [this] {
                     // Message 1074.
                     CallAfter([this] { OnSpectrumClosed(); });
                 }),
      m_Screen(m_Host, m_Spectrum, [this](int row, std::optional<double> v) { ShowMeasurement(row, v); }),
      m_Errors(this, m_Options.messageSink, m_State) {
    m_Colors.SetDefaultColours();
    m_Data.ResetSettings();
    m_MeasureCopy = m_State.m_MeasureRows;
    m_pDevSelDlg = std::make_unique<CDevSelDlg>(this);
    m_pMeasureDlg = std::make_unique<CMeasureDlg>(this, [this] {
        // Message 1077.
        CallAfter([this] { OnMeasureClosed(); });
    });
    m_State.m_bShowWindow = true;
    m_pPanel = new wxPanel(this, wxID_ANY);
    m_pPanel->SetBackgroundColour(wxColour(0x50, 0x50, 0x50));
    SetBackgroundColour(wxColour(0x50, 0x50, 0x50));
    m_pEngine = std::make_unique<OscEngine>(m_State, m_Panel, m_Screen, &m_Automation, &m_Errors, &m_Host);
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
    m_Host.StopAll();
    ExitSequence();
}

CHostedCtrl* CKOscillographDlg::Control(int id) {
    auto i = m_Controls.find(id);
    return i == m_Controls.end() ? nullptr : i->second.get();
}

// --- the controls of template 102 ---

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
            target = &m_Automation.Control();
        else if (id == kScreenId)
            c = std::make_unique<COrvennactrl1>(), target = c.get();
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
            InitialiseControl(*c, it);
            if (id == kScreenId) m_Screen.SetControl(static_cast<COrvennactrl1*>(c.get()));
            m_Controls[id] = std::move(c);
        }
    }
}

// Initialisation data of the template.
void CKOscillographDlg::InitialiseControl(CHostedCtrl& c, const PanelItem& it) {
    switch (it.kind) {
    case ItemKind::Button:
        c.Put("FontFace", Variant(u"Arial Cyr"));
        c.Put("Bold", num(it.bold));
        c.Put("PressStyle", num(it.toggle ? 1 : 0));
        c.Put("Down", num(0));
        break;
    case ItemKind::Indicator: {
        const IndicatorLimits l = LimitsOf(it.id);
        c.Put("FontFace", Variant(u"Arial Cyr"));
        c.Put("Bold", num(1));
        c.Put("NumCnt", num(4));
        c.Put("NumDivCnt", num(2));
        c.Put("Min", Variant(l.min));
        c.Put("Max", Variant(l.max));
        c.Put("Value", Variant(0.0));
        m_Panel.SetValue(it.id, 0);
        break;
    }
    case ItemKind::Regulator:
        c.Put("FontFace", Variant(u"Arial Cyr"));
        c.Put("Bold", Variant::fromBool(it.bold));
        break;
    default:
        break;
    }
}

void CKOscillographDlg::FillVoltScale(int ch) {
    const int id = ch == 1 ? ctl::kVoltsPerDiv1 : ctl::kVoltsPerDiv2;
    m_Panel.Entries(id) = m_State.m_VoltScales[std::size_t(ch)].Texts();
    if (CHostedCtrl* c = Control(id)) {
        c->Call("Reset");
        for (const std::string& s : m_Panel.Entries(id))
            c->Call("AddString", {text(s)});
    }
}

void CKOscillographDlg::SetupPanel() {
    // 1. The scales and the scale-filled regulators.
    SetDefaultScales(m_State);
    FillVoltScale(1);
    FillVoltScale(2);
    m_Panel.Entries(ctl::kTimeBase) = m_State.m_TimeBaseScale.Texts();
    // 2. The fixed lists.
    for (int id : ControlList(kRegulators))
        if (!RegulatorEntries(id).empty()) m_Panel.Entries(id) = RegulatorEntries(id);
    for (int id : {ctl::kTimeBase, ctl::kCoupling1, ctl::kCoupling2, ctl::kProbe1, ctl::kProbe2, ctl::kMath,
                   ctl::kTriggerSource, ctl::kTriggerEdge, ctl::kTriggerMode, ctl::kAcquisitionMode,
                   ctl::kAverages, ctl::kAfterglow, ctl::kInterpolation})
        if (CHostedCtrl* c = Control(id)) {
            c->Call("Reset");
            for (const std::string& s : m_Panel.Entries(id))
                c->Call("AddString", {text(s)});
        }
    // 3. Labels and captions.
    for (int id : ControlList(kLabels))
        if (CHostedCtrl* c = Control(id)) c->Call("SetText", {text(LabelText(id))});
    for (int list : {kHeadButtons, kFuncButtons})
        for (int id : ControlList(ColourKind(list)))
            if (CHostedCtrl* c = Control(id)) c->Put("Caption", text(ButtonCaption(id)));
}

void CKOscillographDlg::RestorePanel() {
    OscState& s = m_State;
    // 1.
    s.m_nAfterglow = 10;
    s.SetGeometryDefaults();
    // 2. The screen.
    if (COrvennactrl1* screen = m_Screen.Control()) {
        screen->Put("LeftBorder", Variant(0.1));
        screen->Put("RightBorder", Variant(0.3));
        screen->Put("TopBorder", Variant(0.1));
        screen->Put("BottomBorder", Variant(0.2));
        screen->Put("ChannelCount", num(3));
        static const char* const labels[3] = {"M", "1", "2"};
        for (int k = 0; k < 3; ++k) {
            screen->Call("SetChannelColor", {num(k), Variant(m_Colors.channel[k])});
            screen->Call("SetChannelTxtColor", {num(k), Variant(uint32_t(0))});
            screen->Call("SetChannelLabel", {num(k), Variant(u16(labels[k]))});
            screen->Call("SetChannelPos", {num(k), Variant(ToScreen(m_Data.pos[k]))});
        }
        ApplyColours();
        // 3. Measuring markers as the table's mode asks.
        screen->Put("VisibleMarkerX", num(m_State.m_nTableMode == kTableXMarkers));
        screen->Put("VisibleMarkerY", num(m_State.m_nTableMode == kTableYMarkers));
    }
    // 4. Indicators with their stored values, each followed by its event.
    const std::pair<int, double> indicators[] = {{ctl::kPositionMath, m_Data.pos[0]},
                                                 {ctl::kPosition1, m_Data.pos[1]},
                                                 {ctl::kPosition2, m_Data.pos[2]},
                                                 {ctl::kDelayPosition, m_Data.delay},
                                                 {ctl::kTriggerLevel, m_Data.level}};
    for (auto [id, v] : indicators)
        SetIndicator(id, v);
    // 5. Entries.
    m_nVoltsEntry[1] = m_State.m_VoltScales[1].IndexOfValue(m_Data.volts[1]);
    m_nVoltsEntry[2] = m_State.m_VoltScales[2].IndexOfValue(m_Data.volts[2]);
    const std::pair<int, int> entries[] = {
        {ctl::kProbe1, m_Data.probe[1]},
        {ctl::kProbe2, m_Data.probe[2]},
        {ctl::kVoltsPerDiv1, m_nVoltsEntry[1]},
        {ctl::kVoltsPerDiv2, m_nVoltsEntry[2]},
        {ctl::kTimeBase, m_State.m_TimeBaseScale.IndexOfValue(m_Data.timeBase)},
        {ctl::kCoupling1, m_Data.coupling[1]},
        {ctl::kCoupling2, m_Data.coupling[2]},
        {ctl::kMath, m_Data.math},
        {ctl::kTriggerSource, m_Data.trigSource},
        {ctl::kTriggerEdge, m_Data.trigEdge},
        {ctl::kTriggerMode, m_Data.trigMode},
        {ctl::kAcquisitionMode, m_Data.acqMode},
        {ctl::kAverages, m_Data.averages},
        {ctl::kAfterglow, m_Data.afterglow},
        {ctl::kInterpolation, m_Data.interpolation}};
    for (auto [id, i] : entries)
        SelectEntry(id, i);
    // 6. Buttons.
    PressButton(ctl::kInvert1, m_Data.inverted[1]);
    PressButton(ctl::kInvert2, m_Data.inverted[2]);
    PressButton(ctl::kShowMath, m_Data.shown[0]);
    PressButton(ctl::kShow1, m_Data.shown[1]);
    PressButton(ctl::kShow2, m_Data.shown[2]);
    if (CHostedCtrl* c = Control(ctl::kStart)) c->Put("Down", num(0));
    if (CHostedCtrl* c = Control(ctl::kRecord)) c->Put("Down", num(0));
    if (m_Data.layout != 1) {
        if (CHostedCtrl* c = Control(ctl::kCompact)) c->Put("Down", num(1));
        m_nViewMode = 0;
        m_bCompactPending = true;
    }
}

// --- start-up and exit ---

std::string CKOscillographDlg::ControlFolder(const char* name) {
    return utf8(m_Durnel.Call("Durnel", {Variant(u16(name))}));
}

bool CKOscillographDlg::OnInitDialog() {
    OscState& s = m_State;
    // 1.
    m_pHelp = std::make_unique<CHelpLauncher>();
    m_pHelp->InitHelp();
    CreateControls();
    // 4. Folders.
    const std::string program = ProgramFolder().string() + "/";
    m_ConfigFolder = ControlFolder("DirConfig");
    if (m_ConfigFolder.empty()) m_ConfigFolder = program;
    // 5.
    SetTitle("Quillmar");
    // 6. Automation: only a whole argument "-u" counts, followed by the block name.
    for (std::size_t i = 0; i + 1 < m_Options.args.size(); ++i)
        if (m_Options.args[i] == "-u") {
            const bool serving = m_Automation.Activate();
            s.m_bShowWindow = false;
            s.m_bAutomation = serving;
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
    m_ResultFolder = ControlFolder("DirResult");
    if (m_ResultFolder.empty()) m_ResultFolder = varnik::os::queryDir(varnik::os::StdDir::Result);
    // 11. The device library, kept loaded for the window's life.
    m_hLibrary = dlopen("libQuorin.so", RTLD_NOW | RTLD_NOLOAD);
    // 12.
    m_Host.StartTimer(kTimerData, kTimerDataMs);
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
    PressButton(ctl::kStart, true);
    return true;
}

void CKOscillographDlg::ExitSequence() {
    if (m_bExited) return;
    m_bExited = true;
    ++m_nExitRuns;
    OscState& s = m_State;
    if (s.m_nRunState == 1) m_pEngine->Stop();
    m_Host.KillTimer(kTimerData);
    m_Host.KillTimer(kTimerReconfigure);
    m_Host.KillTimer(kTimerMessage);
    s.FreeBuffers();
    m_pEngine->Close();
    if (m_hLibrary) dlclose(m_hLibrary);
    m_hLibrary = nullptr;
    SaveSettings();
    // The spectrum window is a top-level window of its own: it ends with this one.
    m_Spectrum.Destroy();
    if (s.m_bAutomation) {
        m_Automation.DisActivate();
        s.m_bAutomation = false;
        s.g_ChannelResults.clear();
    }
}

// --- the window's messages ---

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

void CKOscillographDlg::OnTimer(int id) {
    if (m_bExited) return;
    if (id == kTimerMessage) {
        m_Host.KillTimer(kTimerMessage);
        m_Screen.SetTextFieldVisible(OscEngine::kMessageField, false);
        m_Screen.Refresh();
        return;
    }
    m_pEngine->Tick(id);
}

int CKOscillographDlg::OnSpectrumClosed() {
    m_Spectrum.Closed();
    if (CHostedCtrl* c = Control(ctl::kSpectrum)) c->Put("Down", num(0));
    return 0;
}

void CKOscillographDlg::ShowSpectrumWindow(bool show) {
    if (!m_Spectrum.Show(show, GetIcons()))
        if (CHostedCtrl* c = Control(ctl::kSpectrum)) c->Put("Down", num(0));
}

// --- the two layouts ---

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
    const auto row = CompactRow(rectOf(ctl::kCompact), rectOf(ctl::kExit));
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

// --- the About box ---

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
