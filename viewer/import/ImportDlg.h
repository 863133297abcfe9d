// The import dialog (template 137, "Импорт Данных"): the user picks an
// archive server (a saved one or an address typed in), one of its channels,
// optionally a time window and an averaging. The channel list of a source
// is fetched on a thread of its own, so the dialog answers while a server
// is slow or absent; the list arrives on the user-interface thread. After
// OK the caller reads module, selectedEntry, selectedChannelIndex, request
// and selectedChannel. The dialog owns the process-wide list of data
// modules (a network module made with the first dialog) and the averaging
// intervals remembered from the last accepted dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/SignalDescription.h"
#include "HostedControls.h"
#include "import/DataModuleInterface.h"
#include "import/ImportDialogRules.h"
#include "varnik/ui/dialog.h"

class wxCheckBox;
class wxComboBox;
class wxDatePickerCtrl;
class wxTimePickerCtrl;
class wxSpinButton;
class wxStaticText;
class wxTextCtrl;
class wxTimer;

const DialogTemplate& ImportTemplate137();

// One item of the source box.
struct SourceEntry {
    int moduleIndex = 0;
    int sourceIndex = -1; // -1 until a typed address was handed to the module
    std::string text;     // code page 1251
    std::vector<SignalDescription> channels;
};

// The data modules of the process; one network module once the first
// dialog was made.
std::vector<std::shared_ptr<DataModuleInterface>>& DataModules();
// The interval box's rows an accepted dialog leaves for the next one.
std::vector<ChoiceRow>& RememberedIntervals();

class CImportDlg : public CDialog {
public:
    static constexpr int kSource = 1024, kChannel = 1025, kLimit = 1023, kByTime = 1028;
    static constexpr int kFromDate = 1011, kFromTime = 1026, kToDate = 1016, kToTime = 1027;
    static constexpr int kDuration = 1038, kUpDown = 1030, kAverage = 1037, kKind = 1036;
    static constexpr int kInterval = 1015, kDataServer = 1001, kDirectories = 1022, kStatus = 1031;
    static constexpr int kTypingTimer = 1;
    static constexpr int kTypingMs = 1000;

    explicit CImportDlg(wxWindow* parent = nullptr);
    ~CImportDlg() override;

    // The result, read after OK.
    std::u16string resultPath; // never filled
    SignalDescription selectedChannel;
    SignalDescription request;
    std::shared_ptr<DataModuleInterface> module;
    int selectedEntry = -1;
    int selectedChannelIndex = -1;

    // Handlers, public so that tests drive them as a user's input would.
    void OnSourceTyped();     // the typing timer fired
    void OnSourceSelected();  // a pick in the source box
    void OnChannelSelected(); // a pick in the channel box
    void OnIntervalLeft();    // the interval box lost the focus
    void OnPickerChanged();   // a date or time picker changed
    void OnDurationLeft();    // the duration edit lost the focus
    void OnUpDown(int step);  // the up-down was pressed
    void OnOK() override;

    // What tests look at.
    const std::vector<SourceEntry>& Entries() const { return entries_; }
    const std::vector<ChoiceRow>& IntervalRows() const { return intervalRows_; }
    bool Fetching() const { return fetching_ > 0; }
    std::u16string StatusText() const;
    wxComboBox* SourceBox() const { return sourceBox_; }
    wxComboBox* ChannelBox() const { return channelBox_; }
    wxComboBox* KindBox() const { return kindBox_; }
    wxComboBox* IntervalBox() const { return intervalBox_; }
    wxCheckBox* LimitBox() const { return limit_; }
    wxCheckBox* AverageBox() const { return average_; }
    wxTextCtrl* DurationEdit() const;
    double DurationSeconds() const { return durationSeconds_; }
    // The window's start and end in the pickers, seconds since 1970 (none when invalid).
    std::optional<int64_t> WindowStart() const;
    std::optional<int64_t> WindowEnd() const;
    void SetWindowStart(int64_t t);
    void SetWindowEnd(int64_t t);
    bool RequestControlsEnabled() const;
    CDSRV m_dataServer;
    CDDurnel m_directories;

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    void buildControls();
    void fitControls();
    void setToolTips();
    void bindEvents();
    void enableRequestControls(bool request, bool channel);
    void listSources();
    void selectSource(int entry);
    bool addTypedSource(int entry);
    void showChannels(int entry);
    void fetchChannels(int entry);
    // `report`: a window the pickers cannot give is reported by the framework.
    void recomputeDuration(bool report = false);
    void recomputeEnd(bool report = false);
    std::optional<int64_t> exchangeWindow(bool start, bool report) const;
    void showDuration();
    void selectInterval(int position);
    int selectedSourceEntry() const;

    std::vector<SourceEntry> entries_;
    std::vector<ChoiceRow> kinds_;
    std::vector<ChoiceRow> intervalRows_;
    double durationSeconds_ = 0;
    bool intervalGuard_ = false;
    bool settingSource_ = false;
    int fetching_ = 0;
    uint64_t fetchTurn_ = 0; // the fetch whose list the channel box is waiting for
    std::shared_ptr<CImportDlg*> alive_;

    wxComboBox* sourceBox_ = nullptr;
    wxComboBox* channelBox_ = nullptr;
    wxComboBox* kindBox_ = nullptr;
    wxComboBox* intervalBox_ = nullptr;
    wxCheckBox* limit_ = nullptr;
    wxCheckBox* byTime_ = nullptr;
    wxCheckBox* average_ = nullptr;
    wxDatePickerCtrl* fromDate_ = nullptr;
    wxDatePickerCtrl* toDate_ = nullptr;
    wxTimePickerCtrl* fromTime_ = nullptr;
    wxTimePickerCtrl* toTime_ = nullptr;
    wxSpinButton* upDown_ = nullptr;
    wxStaticText* status_ = nullptr;
    std::unique_ptr<wxTimer> typing_;
};

// The main frame's import command: the dialog, then a new document that
// imports what it chose.
void RunImportCommand();
