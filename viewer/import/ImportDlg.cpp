// The import dialog's behaviour: its controls, the sources and their
// channel lists, the time window, the averaging and OK.
#include "ImportDlg.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/dialog.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "import/ArchiveWire.h"
#include "import/NetworkDataModule.h"
#include "text/UiTextTable.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/app.h"
#include "varnik/ui/exchange.h"

namespace {

// LoadSources and SaveSources are both given this section, so the list saved when a dialog is
// destroyed is read back under the same name. The port is looked up one level below it.
constexpr const char* kSourcesSection = "DataSources";

// The archive servers' port: 1802, or the "Port" entry of the sources'
// network section when a site (or a test's stand-in) listens elsewhere.
uint16_t ArchivePort() {
    const varnik::os::Profile profile("Lorvane");
    // The fallback 0 lies outside the accepted range, so a missing entry and a bad one end alike:
    // 5000 is used as given, while 0, -1 or 70000 give the built-in port. The range check also
    // keeps the narrowing to 16 bits from wrapping.
    const int32_t port = profile.getInt(std::string(kSourcesSection) + "/Network", "Port", 0);
    return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : archive::wire::kServerPort;
}

wxString wxs(std::u16string_view s) {
    return wxString::FromUTF8(varnik::os::utf16ToUtf8(s));
}
wxString fromUtf8(const std::string& s) {
    return wxString::FromUTF8(s);
}
// Source names and channel header lines are held in code page 1251, so they pass through here
// before being shown. Typed text goes the opposite way in OnSourceTyped.
wxString fromCp1251(const std::string& s) {
    return wxString::FromUTF8(varnik::os::cp1251ToUtf8(s));
}
// The number itself is stored in the pointer, not an address. Nothing is allocated, so clearing a
// box has nothing to free, and dataOf reads the number back by the same casts.
void* itemData(int value) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(value));
}
// Turns a position in a box into the number stored with that row. Sorted boxes need this, as a
// row's position there differs from its index in the vector behind it. No selection (wxNOT_FOUND,
// -1) or a position past the end gives -1, which callers treat as nothing chosen.
int dataOf(const wxComboBox* box, int position) {
    if (!box || position < 0 || position >= static_cast<int>(box->GetCount())) return -1;
    return static_cast<int>(reinterpret_cast<intptr_t>(box->GetClientData(position)));
}
std::string formatG(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The local date and time of day a pair of pickers shows, as seconds since
// 1970. With a failure text, a pair the conversion cannot take is reported
// by the framework, the focus on the picker at fault: the date picker for a
// day before 1970 or one local time cannot hold, the time picker for a time
// of day out of range.
std::optional<int64_t> pickersToUnix(const wxDatePickerCtrl* date, const wxTimePickerCtrl* time,
                                     std::u16string_view failureText = {}) {
    const std::optional<varnik::ui::PickedDateTime> p = varnik::ui::exchangeDateTime(date, time, failureText);
    if (!p) return std::nullopt;
    const std::optional<int64_t> t =
        DialogTimeToUnix(p->year, p->month, p->day, p->hour, p->minute, p->second);
    // Without a failure text the caller only learns of the failure from the empty result, and no
    // focus moves.
    if (!t && !failureText.empty()) {
        const bool timeAtFault =
            p->hour < 0 || p->hour > 23 || p->minute < 0 || p->minute > 59 || p->second < 0 || p->second > 59;
        const wxWindow* at = timeAtFault ? static_cast<const wxWindow*>(time) : date;
        varnik::ui::failExchange(const_cast<wxWindow*>(at), failureText);
    }
    return t;
}
std::u16string invalidWindowText() {
    return TranslateText(
        std::u16string_view(u"Неверные дата или время: допустимы даты с 1 января 1970 года"));
}
// The inverse of pickersToUnix, also in local time. When the time cannot be broken down into local
// fields, both pickers keep what they show.
void unixToPickers(int64_t t, wxDatePickerCtrl* date, wxTimePickerCtrl* time) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    if (!date || !time || !localtime_r(&tt, &local)) return;
    const wxDateTime v(tt);
    date->SetValue(v);
    time->SetTime(local.tm_hour, local.tm_min, local.tm_sec);
}

} // namespace

// One list for the whole process, made on first use, so sources added in one dialog are there in
// the next. SourceEntry::moduleIndex is a position in this vector, so its order must hold while a
// dialog is open.
std::vector<std::shared_ptr<DataModuleInterface>>& DataModules() {
    static std::vector<std::shared_ptr<DataModuleInterface>> modules;
    return modules;
}

// The interval rows that the last accepted dialog left behind. OnOK writes them and OnInitDialog
// builds the next dialog's interval box from them; a cancelled dialog leaves them as they were.
std::vector<ChoiceRow>& RememberedIntervals() {
    static std::vector<ChoiceRow> rows;
    return rows;
}

CImportDlg::CImportDlg(wxWindow* parent)
    : CDialog(ImportTemplate137(), parent), alive_(std::make_shared<CImportDlg*>(this)) {
    // Only the first dialog finds the list empty and loads the saved sources. Later dialogs reuse
    // the modules as they stand.
    if (DataModules().empty()) {
        auto network = std::make_shared<NetworkDataModule>();
        network->SetPort(ArchivePort());
        DataModules().push_back(std::move(network));
        for (const auto& m : DataModules())
            m->LoadSources(kSourcesSection);
    }
}

CImportDlg::~CImportDlg() {
    // A fetch still under way finds the dialog gone and drops its list.
    alive_.reset();
    // This runs however the dialog ended, so an address accepted by the module is saved even after
    // Cancel.
    for (const auto& m : DataModules())
        m->SaveSources(kSourcesSection);
}

// The edit is looked up by its id rather than made in buildControls, so the result may be null and
// each user tests it.
wxTextCtrl* CImportDlg::DurationEdit() const {
    return dynamic_cast<wxTextCtrl*>(item(kDuration));
}

std::u16string CImportDlg::StatusText() const {
    return status_ ? varnik::os::utf8ToUtf16(status_->GetLabel().utf8_string()) : std::u16string();
}

// Order matters here: the group boxes go below, the up-down needs the finished duration edit,
// fitControls measures controls that exist, and bindEvents comes last because it binds to controls
// made above it.
void CImportDlg::buildControls() {
    wxWindow* w = window();
    auto rect = [this](int id) {
        const CRect r = ItemRect(id);
        return std::make_pair(wxPoint(r.left, r.top), wxSize(r.Width(), r.Height()));
    };
    // The group boxes first, so that the controls inside lie above them.
    for (const DialogItem& it : template_.items)
        if (it.kind == "GROUPBOX") {
            const CRect r = varnik::ui::dialogToPixels(template_, it.x, it.y, it.cx, it.cy);
            (new wxStaticBox(w, wxID_ANY, wxString(), wxPoint(r.left, r.top), wxSize(r.Width(), r.Height())))
                ->Lower();
        }
    auto combo = [&](int id, long style) {
        auto [p, s] = rect(id);
        // The template's height is the drop-down's: the box itself is one line high.
        auto* c = new wxComboBox(w, id, wxString(), p, wxSize(s.x, -1), 0, nullptr, style);
        return c;
    };
    sourceBox_ = combo(kSource, wxCB_DROPDOWN | wxCB_SORT | wxTE_PROCESS_ENTER);
    channelBox_ = combo(kChannel, wxCB_READONLY | wxCB_SORT);
    kindBox_ = combo(kKind, wxCB_READONLY | wxCB_SORT);
    intervalBox_ = combo(kInterval, wxCB_DROPDOWN);
    auto check = [&](int id) {
        auto [p, s] = rect(id);
        for (const DialogItem& it : template_.items)
            if (it.id == id) {
                // The wanted caption comes from the template item with the same id. An id without
                // an item still gets a box, only without a caption, so the pointers stored below
                // are not null.
                auto* box = new wxCheckBox(w, id, wxs(it.text), p, wxDefaultSize);
                // GTK's box needs more room than Windows' font gave it.
                box->SetSize(std::max(s.x, box->GetBestSize().x), std::max(s.y, box->GetBestSize().y));
                return box;
            }
        return new wxCheckBox(w, id, wxString(), p, s);
    };
    limit_ = check(kLimit);
    byTime_ = check(kByTime);
    // The box stays hidden but is still enabled and disabled with the others; OnOK takes the time
    // limit from limit_ instead.
    byTime_->Hide();
    average_ = check(kAverage);
    auto date = [&](int id) {
        auto [p, s] = rect(id);
        return new wxDatePickerCtrl(w, id, wxDefaultDateTime, p, s, wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    };
    auto time = [&](int id) {
        auto [p, s] = rect(id);
        return new wxTimePickerCtrl(w, id, wxDefaultDateTime, p, s);
    };
    fromDate_ = date(kFromDate);
    fromTime_ = time(kFromTime);
    toDate_ = date(kToDate);
    toTime_ = time(kToTime);
    {
        auto [p, s] = rect(kUpDown);
        upDown_ = new wxSpinButton(w, kUpDown, p, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
        // The up-down is attached at the edit's right end, as wide as GTK draws it.
        const wxSize best = upDown_->GetBestSize();
        if (wxTextCtrl* e = DurationEdit()) {
            const wxRect er = e->GetRect();
            const int width = std::max(s.x, best.x);
            // The edit gives up the width of the up-down, but no more than half of its own: an
            // edit of 100 with arrows of 30 shrinks to 70, with arrows of 80 to 50. The up-down is
            // then placed from the edit's new right edge, so the edit has to be resized first.
            e->SetSize(std::max(er.width - width, er.width / 2), er.height);
            upDown_->SetSize(e->GetRect().GetRight() + 1, er.y, width, std::max(er.height, best.y));
        }
    }
    {
        auto [p, s] = rect(kStatus);
        status_ = new wxStaticText(w, kStatus, wxString(), p, wxSize(s.x, -1), wxST_NO_AUTORESIZE);
    }
    // The size is settled before the two hidden controls below are made, so they have no part in
    // it.
    fitControls();
    // The hidden controls of the template: made and kept, never called.
    if (m_dataServer.Create(w, ItemRect(kDataServer), kDataServer) == varnik::com::S_OK)
        m_dataServer.ShowWindow(false);
    if (m_directories.Create(w, ItemRect(kDirectories), kDirectories) == varnik::com::S_OK)
        m_directories.ShowWindow(false);
    setToolTips();
    bindEvents();
}

// GTK's time pickers need more room than the template's: they take it, and
// the dialog grows to hold every control.
void CImportDlg::fitControls() {
    wxWindow* w = window();
    for (wxTimePickerCtrl* t : {fromTime_, toTime_}) {
        const wxSize best = t->GetBestSize();
        if (best.x > t->GetSize().x) t->SetSize(best.x, std::max(best.y, t->GetSize().y));
    }
    if (wxdialog()) {
        // The search starts from the present client size, so the dialog can grow but not shrink.
        // Each visible child pushes the edge out to 8 pixels beyond its own; hidden ones are left
        // out.
        wxSize need = w->GetClientSize();
        for (wxWindow* c : w->GetChildren())
            if (c->IsShown()) {
                need.x = std::max(need.x, c->GetRect().GetRight() + 8);
                need.y = std::max(need.y, c->GetRect().GetBottom() + 8);
            }
        if (need != w->GetClientSize()) wxdialog()->SetClientSize(need);
    }
}

void CImportDlg::setToolTips() {
    const UiTexts& texts = GetUiTexts();
    auto tip = [](wxWindow* c, const std::u16string& text) {
        if (c) c->SetToolTip(wxs(text));
    };
    tip(sourceBox_, texts[UiText::kServerAddressHint]);
    tip(channelBox_, texts[UiText::kChannelNameHint]);
    tip(limit_, texts[UiText::kStartDateHint]);
    tip(fromDate_, texts[UiText::kStartDateHint]);
    tip(fromTime_, texts[UiText::kStartTimeHint]);
    tip(toDate_, texts[UiText::kEndDateHint]);
    tip(toTime_, texts[UiText::kEndTimeHint]);
    tip(DurationEdit(), texts[UiText::kDurationHint]);
    tip(average_, texts[UiText::kAverageChannelHint]);
    tip(kindBox_, texts[UiText::kAveragingTypeHint]);
    tip(intervalBox_, texts[UiText::kAveragingIntervalHint] + u".");
}

// What the user does. Every handler checks that the dialog still lives, as
// GTK may deliver a focus event after it is gone.
void CImportDlg::bindEvents() {
    wxWindow* w = window();
    // The timer belongs to the dialog's window and reports there under kTypingTimer, which is why
    // its handler is bound to the window and not to a control.
    typing_ = std::make_unique<wxTimer>(w, kTypingTimer);
    w->Bind(
        wxEVT_TIMER,
        [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxTimerEvent&) {
            // The weak pointer is the lambda's own copy, so it can be tested even when the dialog
            // is gone. It must come first: window() already reads the dialog.
            if (life.expired() || !window()) return;
            OnSourceTyped();
        },
        kTypingTimer);
    sourceBox_->Bind(wxEVT_TEXT, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxCommandEvent& e) {
        if (life.expired() || !window()) return;
        // Each keystroke starts the one-shot timer afresh, so the address is looked up once,
        // kTypingMs after the last key. Text changed by the code itself is made under
        // settingSource_ and starts no timer.
        if (!settingSource_) typing_->Start(kTypingMs, wxTIMER_ONE_SHOT);
        e.Skip();
    });
    sourceBox_->Bind(wxEVT_COMBOBOX, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxCommandEvent&) {
        if (life.expired() || !window()) return;
        // A pending look-up of typed text would ask for a source a second time, after the pick has
        // already done so.
        typing_->Stop();
        OnSourceSelected();
    });
    channelBox_->Bind(wxEVT_COMBOBOX, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxCommandEvent&) {
        if (life.expired() || !window()) return;
        OnChannelSelected();
    });
    auto averagingPicked = [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxCommandEvent& e) {
        if (life.expired() || !window()) return;
        // Choosing a kind or an interval by hand means that averaging is wanted, so the box is
        // ticked for the user.
        average_->SetValue(true);
        e.Skip();
    };
    kindBox_->Bind(wxEVT_COMBOBOX, averagingPicked);
    intervalBox_->Bind(wxEVT_COMBOBOX, averagingPicked);
    intervalBox_->Bind(wxEVT_KILL_FOCUS, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxFocusEvent& e) {
        // Focus events must be passed on, or the native control does not finish its own handling
        // of the loss of focus.
        e.Skip();
        if (life.expired() || !window()) return;
        OnIntervalLeft();
        e.Skip();
    });
    for (wxWindow* picker : {static_cast<wxWindow*>(fromDate_), static_cast<wxWindow*>(toDate_)}) {
        picker->Bind(wxEVT_DATE_CHANGED, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxDateEvent&) {
            if (life.expired() || !window()) return;
            OnPickerChanged();
        });
        picker->Bind(wxEVT_KILL_FOCUS, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxFocusEvent& e) {
            e.Skip();
            if (life.expired() || !window()) return;
            recomputeDuration();
            e.Skip();
        });
    }
    for (wxWindow* picker : {static_cast<wxWindow*>(fromTime_), static_cast<wxWindow*>(toTime_)}) {
        picker->Bind(wxEVT_TIME_CHANGED, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxDateEvent&) {
            if (life.expired() || !window()) return;
            OnPickerChanged();
        });
        picker->Bind(wxEVT_KILL_FOCUS, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxFocusEvent& e) {
            e.Skip();
            if (life.expired() || !window()) return;
            recomputeDuration();
            e.Skip();
        });
    }
    if (wxTextCtrl* e = DurationEdit()) {
        e->Bind(wxEVT_TEXT, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxCommandEvent& ev) {
            if (life.expired() || !window()) return;
            // Only typing arrives here. The code writes the duration with ChangeValue, which sends
            // no text event, so showing a channel's own length does not tick the limit.
            limit_->SetValue(true);
            ev.Skip();
        });
        e->Bind(wxEVT_KILL_FOCUS, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxFocusEvent& ev) {
            ev.Skip();
            if (life.expired() || !window()) return;
            OnDurationLeft();
            ev.Skip();
        });
    }
    upDown_->Bind(wxEVT_SPIN_UP, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxSpinEvent& e) {
        if (life.expired() || !window()) return;
        OnUpDown(1);
        // OnUpDown has already set the new position, so the button's own step is vetoed; otherwise
        // one click could count twice.
        e.Veto();
    });
    upDown_->Bind(wxEVT_SPIN_DOWN, [this, life = std::weak_ptr<CImportDlg*>(alive_)](wxSpinEvent& e) {
        if (life.expired() || !window()) return;
        OnUpDown(-1);
        e.Veto();
    });
}

bool CImportDlg::OnInitDialog() {
    buildControls();
    kinds_ = AveragingKinds();
    for (const ChoiceRow& k : kinds_)
        kindBox_->Append(fromUtf8(k.text), itemData(k.value));
    // The box is sorted, so the first kind need not be at position 0; it is found by its text.
    // This needs AveragingKinds to return at least one row.
    kindBox_->SetStringSelection(fromUtf8(kinds_.front().text));
    // The interval box is not sorted, and rows are appended to the box and to intervalRows_
    // together. A position in the box is therefore also an index into intervalRows_, and the code
    // below relies on that.
    intervalRows_ = IntervalBoxRows(RememberedIntervals());
    for (const ChoiceRow& r : intervalRows_)
        intervalBox_->Append(fromUtf8(r.text));
    if (!intervalRows_.empty()) intervalBox_->SetSelection(0);

    const wxDateTime now = wxDateTime::Now();
    for (wxDatePickerCtrl* d : {fromDate_, toDate_})
        d->SetValue(now);
    for (wxTimePickerCtrl* t : {fromTime_, toTime_})
        t->SetValue(now);

    enableRequestControls(false, false);
    // The upper end is the largest 32-bit int, the same value at which showDuration caps a longer
    // duration.
    upDown_->SetRange(0, 2147483647);
    listSources();
    // Cleared only after the sources are listed, so a new dialog starts with no time limit
    // whatever the filling of the controls did.
    limit_->SetValue(false);
    if (sourceBox_->GetCount() > 0 && sourceBox_->GetSelection() == wxNOT_FOUND) sourceBox_->SetSelection(0);
    return true;
}

void CImportDlg::OnCancel() {
    if (typing_) typing_->Stop();
    EndDialog(IDCANCEL);
}

// enableRequestControls switches OK together with the other request controls, so OK's state stands
// for them all.
bool CImportDlg::RequestControlsEnabled() const {
    wxWindow* ok = item(IDOK);
    return ok && ok->IsEnabled();
}

// The channel box has its own flag because it must stay usable when sources or channels exist but
// none is validly chosen yet.
void CImportDlg::enableRequestControls(bool request, bool channel) {
    channelBox_->Enable(channel);
    for (wxWindow* c :
         std::initializer_list<wxWindow*>{limit_, byTime_, fromDate_, fromTime_, toDate_, toTime_, average_,
                                          item(IDOK), DurationEdit(), kindBox_, intervalBox_, upDown_})
        if (c) c->Enable(request);
}

int CImportDlg::selectedSourceEntry() const {
    return dataOf(sourceBox_, sourceBox_->GetSelection());
}

// Flattens the sources of all modules into entries_, each remembering its module and its index
// there. The sorted box stores the position in entries_ with each row: if module 0 has two
// sources, the first one of module 1 is entry 2. The first row shown is then selected, which
// starts its fetch.
void CImportDlg::listSources() {
    settingSource_ = true;
    sourceBox_->Clear();
    entries_.clear();
    for (std::size_t m = 0; m < DataModules().size(); ++m) {
        const std::vector<std::string> names = DataModules()[m]->GetSources();
        for (std::size_t i = 0; i < names.size(); ++i)
            entries_.push_back(SourceEntry{static_cast<int>(m), static_cast<int>(i), names[i], {}});
    }
    for (std::size_t e = 0; e < entries_.size(); ++e)
        sourceBox_->Append(fromCp1251(entries_[e].text), itemData(static_cast<int>(e)));
    settingSource_ = false;
    enableRequestControls(false, sourceBox_->GetCount() > 0);
    if (sourceBox_->GetCount() > 0) {
        // The flag covers only the change of selection; selectSource is then called directly, so
        // the first source is asked for at once and not after the typing delay.
        settingSource_ = true;
        sourceBox_->SetSelection(0);
        settingSource_ = false;
        selectSource(dataOf(sourceBox_, 0));
    }
}

void CImportDlg::OnSourceSelected() {
    const int e = selectedSourceEntry();
    if (e >= 0) selectSource(e);
}

// The one path for a source, whether picked, typed or preset. It clears the old channels and
// disables the request first, so OK cannot be pressed with a channel of the previous source. A
// typed entry is then resolved, and its channels come from the entry or from the server.
void CImportDlg::selectSource(int e) {
    if (e < 0 || e >= static_cast<int>(entries_.size())) return;
    channelBox_->Clear();
    enableRequestControls(false, false);
    status_->SetLabel(wxString());
    if (entries_[e].sourceIndex < 0) {
        const int before = static_cast<int>(entries_.size());
        // A refused address has been removed from entries_, so e must not be used after a false
        // result.
        if (!addTypedSource(e)) return;
        // The address was listed already: its listed entry is the one asked.
        if (static_cast<int>(entries_.size()) < before) {
            e = selectedSourceEntry();
            if (e < 0) return;
        }
    }
    // An empty list means either not yet asked or failed, so choosing a source again after a
    // failure asks the server again. A list once received is shown from the entry.
    if (entries_[e].channels.empty()) {
        fetchChannels(e);
        return;
    }
    showChannels(e);
}

void CImportDlg::fetchChannels(int e) {
    const SourceEntry& entry = entries_[e];
    std::shared_ptr<DataModuleInterface> m = DataModules().at(entry.moduleIndex);
    const uint32_t index = static_cast<uint32_t>(entry.sourceIndex);
    // Fetches are numbered as they start. If number 2 starts while 1 is under way, the answer to 1
    // is still stored in its entry, but only the answer to 2 fills the channel box.
    const uint64_t turn = ++fetchTurn_;
    ++fetching_;
    if (wxWindow* w = window()) w->SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
    // The worker gets a weak pointer, not the dialog, so a slow server does not keep the dialog
    // alive and a late answer can tell that it is gone.
    std::weak_ptr<CImportDlg*> life = alive_;
    auto deliver = [life, e, index, turn](std::vector<SignalDescription> channels) {
        const std::shared_ptr<CImportDlg*> alive = life.lock();
        if (!alive) return;
        CImportDlg& dlg = **alive;
        // Counted down before the answer is judged, so a dropped answer also ends the wait. The
        // arrow returns when the last fetch is done: with two under way, the first answer leaves
        // the wait cursor on.
        --dlg.fetching_;
        if (dlg.fetching_ == 0)
            if (wxWindow* w = dlg.window()) w->SetCursor(wxNullCursor);
        // entries_ may have changed during the wait, so the position and the source index must
        // still agree before the list is stored there.
        if (e >= static_cast<int>(dlg.entries_.size()) ||
            dlg.entries_[e].sourceIndex != static_cast<int>(index))
            return;
        dlg.entries_[e].channels = std::move(channels);
        if (turn != dlg.fetchTurn_) return; // the user has moved on to another source
        dlg.showChannels(e);
    };
    // The module waits for the server (seconds when it does not answer): not here.
    auto work = [m, index, deliver] {
        std::vector<SignalDescription> channels;
        try {
            channels = m->ConnectSource(index);
        } catch (const std::exception&) {
            // A failed connection is delivered as an empty list, which showChannels reports. An
            // exception leaving a detached thread would end the program.
            channels.clear();
        }
        // CallAfter queues the delivery for the main thread. The controls and entries_ are touched
        // only there, so they need no lock.
        if (wxTheApp) wxTheApp->CallAfter([deliver, channels] { deliver(channels); });
    };
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        // If no thread can be started, the fetch runs here and the dialog waits for it. The answer
        // still comes through the queue, after fetchChannels has returned.
        work();
    }
}

void CImportDlg::showChannels(int e) {
    const SourceEntry& entry = entries_[e];
    channelBox_->Clear();
    for (std::size_t i = 0; i < entry.channels.size(); ++i)
        channelBox_->Append(fromCp1251(entry.channels[i].headerLine), itemData(static_cast<int>(i)));
    const bool any = !entry.channels.empty();
    status_->SetLabel(any ? wxString() : fromUtf8(TranslateText("Не удалось соединиться с сервером")));
    // No channels means there is nothing to request, so both groups go off and only another source
    // can be chosen.
    enableRequestControls(any, any);
    if (any) {
        channelBox_->SetSelection(0);
        OnChannelSelected();
    }
}

// Asks the module to resolve the typed address. The outcome is one of three: refused, when the
// entry is removed and false returned; already listed, when the entry is removed and the listed
// row selected; or new, when it gets a row of its own. The entry must be the last one, as the box
// rows store positions in entries_ that an earlier removal would shift.
bool CImportDlg::addTypedSource(int e) {
    SourceEntry& entry = entries_[e];
    const int32_t index = DataModules().at(entry.moduleIndex)->ParseSourceAddress(entry.text, entry.text);
    entry.sourceIndex = index;
    if (index < 0) {
        entries_.erase(entries_.begin() + e);
        status_->SetLabel(fromUtf8(TranslateText("Не удалось соединиться с сервером")));
        return false;
    }
    // The same source can be typed in different ways, so the comparison is by module and source
    // index, not by text.
    for (std::size_t other = 0; other < entries_.size(); ++other)
        if (static_cast<int>(other) != e && entries_[other].moduleIndex == entry.moduleIndex &&
            entries_[other].sourceIndex == index) {
            entries_.erase(entries_.begin() + e);
            for (unsigned i = 0; i < sourceBox_->GetCount(); ++i)
                if (dataOf(sourceBox_, static_cast<int>(i)) == static_cast<int>(other)) {
                    settingSource_ = true;
                    sourceBox_->SetSelection(static_cast<int>(i));
                    settingSource_ = false;
                }
            return true;
        }
    // The caret and the typed length are read before the new row is selected, since selecting it
    // replaces the text in the box. They are put back afterwards so that the user can go on
    // typing; a caret beyond the typed length goes to the end.
    long from = 0, to = 0;
    sourceBox_->GetSelection(&from, &to);
    const long length = static_cast<long>(sourceBox_->GetValue().length());
    settingSource_ = true;
    const int pos = sourceBox_->Append(fromCp1251(entry.text), itemData(e));
    sourceBox_->SetSelection(pos);
    if (from > length)
        sourceBox_->SetInsertionPointEnd();
    else
        sourceBox_->SetSelection(from, to);
    settingSource_ = false;
    return true;
}

void CImportDlg::OnSourceTyped() {
    typing_->Stop();
    const wxString text = sourceBox_->GetValue();
    // Text equal to a listed row counts as choosing that row, so no second entry is made for it.
    for (unsigned i = 0; i < sourceBox_->GetCount(); ++i)
        if (sourceBox_->GetString(i) == text) {
            settingSource_ = true;
            sourceBox_->SetSelection(static_cast<int>(i));
            settingSource_ = false;
            selectSource(dataOf(sourceBox_, static_cast<int>(i)));
            return;
        }
    // Index -1 marks an address not yet resolved, which selectSource hands to addTypedSource.
    // Typed addresses go to module 0, and the entry is added last so that the positions stored in
    // the box stay valid.
    entries_.push_back(SourceEntry{0, -1, varnik::os::utf8ToCp1251(text.utf8_string()), {}});
    selectSource(static_cast<int>(entries_.size()) - 1);
}

// Sets the window to the channel's full span and proposes an averaging interval. A channel
// starting at 1000 and lasting 3600 seconds gives an end of 4600.
void CImportDlg::OnChannelSelected() {
    // Kept and put back at the end: filling the controls from the channel is not the user's wish
    // to limit the time.
    const bool limited = limit_->GetValue();
    const int e = selectedSourceEntry();
    if (e < 0 || e >= static_cast<int>(entries_.size())) {
        enableRequestControls(false, false);
        return;
    }
    const int c = dataOf(channelBox_, channelBox_->GetSelection());
    const SourceEntry& entry = entries_[e];
    if (c < 0 || entry.channels.empty() || c >= static_cast<int>(entry.channels.size())) {
        enableRequestControls(false, true);
        return;
    }
    const SignalDescription& ch = entry.channels[c];
    unixToPickers(ch.startTime, fromDate_, fromTime_);
    unixToPickers(ch.startTime + static_cast<int64_t>(ch.duration), toDate_, toTime_);
    durationSeconds_ = ch.duration;
    showDuration();
    std::vector<double> values;
    for (const ChoiceRow& r : intervalRows_)
        values.push_back(r.value);
    // A negative result leaves the interval as it is. A proposed row with a value other than 0
    // also ticks averaging; a row of value 0 leaves the tick alone.
    const int proposed = ProposeInterval(ch, values, average_->GetValue(), intervalBox_->GetSelection());
    if (proposed >= 0) {
        selectInterval(proposed);
        if (intervalRows_[proposed].value != 0) average_->SetValue(true);
    }
    limit_->SetValue(limited);
}

void CImportDlg::selectInterval(int position) {
    // While the guard is set, OnIntervalLeft returns at once, so a focus event caused by the
    // code's own change is not taken for the user leaving the box.
    intervalGuard_ = true;
    intervalBox_->SetSelection(position);
    intervalGuard_ = false;
}

// Turns typed text into a selected row: a known value selects its existing row or gets a new one
// at the end. Text that cannot be read brings the focus back to the box.
void CImportDlg::OnIntervalLeft() {
    if (intervalGuard_) return;
    const int sel = intervalBox_->GetSelection();
    const wxString text = intervalBox_->GetValue();
    // A pick from the list (its text unchanged) is no typing.
    if (sel != wxNOT_FOUND && sel < static_cast<int>(intervalRows_.size()) &&
        text == fromUtf8(intervalRows_[sel].text))
        return;
    const TypedInterval typed = ParseTypedInterval(text.utf8_string(), AveragingIntervals());
    if (!typed.known) {
        intervalGuard_ = true;
        intervalBox_->SetFocus();
        intervalGuard_ = false;
        return;
    }
    std::vector<double> values;
    for (const ChoiceRow& r : intervalRows_)
        values.push_back(r.value);
    int at = FindIntervalValue(values, typed.value);
    if (at < 0) {
        // The row goes into the vector and the box in the same step, which keeps their positions
        // equal.
        intervalRows_.push_back(ChoiceRow{static_cast<int32_t>(typed.value), typed.text});
        intervalBox_->Append(fromUtf8(typed.text));
        at = static_cast<int>(intervalRows_.size()) - 1;
    }
    selectInterval(at);
}

std::optional<int64_t> CImportDlg::WindowStart() const {
    return pickersToUnix(fromDate_, fromTime_);
}
std::optional<int64_t> CImportDlg::WindowEnd() const {
    return pickersToUnix(toDate_, toTime_);
}
void CImportDlg::SetWindowStart(int64_t t) {
    unixToPickers(t, fromDate_, fromTime_);
}
void CImportDlg::SetWindowEnd(int64_t t) {
    unixToPickers(t, toDate_, toTime_);
}

void CImportDlg::showDuration() {
    // The button holds an int, so a longer duration is capped there only; durationSeconds_ and the
    // edit are not capped.
    upDown_->SetValue(static_cast<int>(std::min(durationSeconds_, 2147483647.0)));
    if (wxTextCtrl* e = DurationEdit()) e->ChangeValue(formatG(durationSeconds_));
}

// The empty text is what makes pickersToUnix silent, so report decides whether the user sees a
// message.
std::optional<int64_t> CImportDlg::exchangeWindow(bool start, bool report) const {
    const std::u16string text = report ? invalidWindowText() : std::u16string();
    return start ? pickersToUnix(fromDate_, fromTime_, text) : pickersToUnix(toDate_, toTime_, text);
}

void CImportDlg::OnPickerChanged() {
    limit_->SetValue(true);
    recomputeDuration(true);
}

void CImportDlg::recomputeDuration(bool report) {
    // The start is read only if the end was valid, so one change gives at most one message. If
    // either fails, the old duration stays.
    const std::optional<int64_t> end = exchangeWindow(false, report);
    const std::optional<int64_t> start = end ? exchangeWindow(true, report) : std::nullopt;
    if (!start || !end) return;
    // An end before the start counts as no duration: start 1600 and end 1000 give 0, not -600.
    durationSeconds_ = std::max<double>(0, static_cast<double>(*end - *start));
    showDuration();
}

void CImportDlg::recomputeEnd(bool report) {
    const std::optional<int64_t> start = exchangeWindow(true, report);
    if (!start) return;
    // The pickers show whole seconds, so the fraction is dropped: 90.7 seconds puts the end 90
    // seconds after the start, while durationSeconds_ keeps 90.7.
    SetWindowEnd(*start + static_cast<int64_t>(std::trunc(durationSeconds_)));
}

void CImportDlg::OnDurationLeft() {
    if (wxTextCtrl* e = DurationEdit()) {
        double v = 0;
        // Text that is not a finite number is ignored, and the end is worked out from the last
        // good duration. ToCDouble expects a point as the decimal sign in any locale.
        if (e->GetValue().ToCDouble(&v) && std::isfinite(v)) durationSeconds_ = v;
    }
    recomputeEnd();
}

// Changes the duration by one second and moves the end, while the start stays: 60 becomes 61, and
// the end is then 61 seconds after the start. At zero a downward step becomes 0, so the arrows do
// not take the duration below it.
void CImportDlg::OnUpDown(int step) {
    int position = upDown_->GetValue();
    if (position <= 0) {
        position = 0;
        if (step < 0) step = 0;
    }
    if (durationSeconds_ <= 0) {
        durationSeconds_ = 0;
        if (step < 0) step = 0;
    }
    upDown_->SetValue(position + step);
    durationSeconds_ += step;
    if (wxTextCtrl* e = DurationEdit()) e->ChangeValue(formatG(durationSeconds_));
    limit_->SetValue(true);
    recomputeEnd(true);
}

void CImportDlg::OnOK() {
    // A typed interval must become a selected row before the selection is read below, even if the
    // box has not lost the focus yet.
    OnIntervalLeft();
    const int e = selectedSourceEntry();
    const int c = dataOf(channelBox_, channelBox_->GetSelection());
    if (e < 0 || e >= static_cast<int>(entries_.size()) || c < 0 ||
        c >= static_cast<int>(entries_[e].channels.size()))
        return;
    selectedEntry = e;
    selectedChannelIndex = c;
    selectedChannel = entries_[e].channels[c];
    // The request is copied afresh from the channel at each press, so limits set by a refused
    // press do not carry over. selectedChannel keeps the channel as the source described it.
    request = selectedChannel;

    RequestLimits limits;
    limits.limitByTime = limit_->GetValue();
    if (limits.limitByTime) {
        // A window the pickers cannot give is reported; the dialog stays open.
        const std::optional<int64_t> start = exchangeWindow(true, true);
        if (!start) return;
        limits.windowStart = *start;
    }
    // Takes in a duration still being typed and moves the end to match before the duration goes
    // into the limits.
    OnDurationLeft();
    limits.windowDuration = durationSeconds_;
    limits.averaging = average_->GetValue();
    const int interval = intervalBox_->GetSelection();
    // With no row selected the interval value is 0, and likewise the kind below falls back to 0,
    // so -1 does not reach ApplyRequestLimits.
    limits.intervalValue = interval >= 0 && interval < static_cast<int>(intervalRows_.size())
                               ? intervalRows_[interval].value
                               : 0;
    limits.kindValue = dataOf(kindBox_, kindBox_->GetSelection());
    if (limits.kindValue < 0) limits.kindValue = 0;
    const RequestLimitsResult result = ApplyRequestLimits(request, limits);
    // The dialog stays open after the message, with its controls as they were, so the user can
    // correct them and press OK again.
    if (result != RequestLimitsResult::Ok) {
        AfxMessageBox(varnik::os::utf8ToUtf16(RequestLimitsMessage(result)), MB_OK | MB_ICONERROR);
        return;
    }
    // The shared pointer lets the caller use the module after the dialog is destroyed. It and the
    // remembered intervals are set only once the request has been accepted.
    module = DataModules().at(entries_[e].moduleIndex);
    RememberedIntervals() = RememberIntervals(intervalRows_, interval);
    if (typing_) typing_->Stop();
    EndDialog(IDOK);
}
