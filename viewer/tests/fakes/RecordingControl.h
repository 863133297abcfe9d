// One recording control, made from a table of the real control's members:
// each row has the real member's number, name, kind and argument types, so a
// host's call is converted, refused or answered as the real control would
// convert or refuse it. A property answers what was last written (its start
// value before that; a row may keep a value in range or refuse it as the real
// control does); a method answers its row's value, or what its effect
// computes from the control's state. Every call, a refused or unknown one
// too, goes to the call log (RecordingLog.h), with the values an address
// argument points at: the row says what it points at and which property
// gives the count, as the real control copies that many values.
//
// Each recording library declares its table and module with
// LORVANE_RECORDING_MODULE, over the platform's control-module helper.
#pragma once

#include "RecordingLog.h"

#include "varnik/com/dispatch.h"
#include "varnik/com/events.h"
#include "varnik/ui/control_module.h"
#include "varnik/ui/olectl.h"

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct Struct_belvar;

namespace varnik::fakes {

// What an address argument points at.
enum class Pointee { None, Floats, Doubles, SettingsBlock };

struct Pointed {
    Pointee what = Pointee::None;
    com::DispId countFrom = 0; // the property whose value is the count of values
    int32_t countLimit = 0;    // the most values the real control copies (0: no limit)
};

class RecordingState;
using Effect = std::function<com::Variant(RecordingState&, std::span<com::Variant>)>;
// Whether a property keeps a value written to it (it may change the value
// first, as a control cuts it into range); a refused value leaves the old one.
using Accept = std::function<bool(RecordingState&, com::Variant&)>;

struct RecordingMember {
    com::DispId id = 0;
    std::string name;
    com::MemberKind kind = com::MemberKind::Property;
    com::DispType type; // a property's type, a method's result (Empty: none)
    std::vector<com::DispType> params;
    com::Variant initial; // a property's start value, a method's answer
    std::vector<Pointed> pointed;
    Effect effect; // a method's answer from the state, in place of `initial`
    Accept accept; // a property's rule for what it keeps (none: everything)
};

RecordingMember property(com::DispId id, std::string name, com::DispType type, com::Variant initial,
                         Accept accept = {});
RecordingMember method(com::DispId id, std::string name, com::DispType result,
                       std::vector<com::DispType> params, com::Variant answer = {},
                       std::vector<Pointed> pointed = {}, Effect effect = {});

// What a recording control keeps between calls.
class RecordingState {
public:
    explicit RecordingState(const class RecordingTable& table) : table_(table) {}
    com::Variant value(com::DispId id) const;
    void set(com::DispId id, com::Variant v);
    int32_t intValue(com::DispId id) const;
    double realValue(com::DispId id) const;

    std::vector<double> xCoords;          // the last explicit X coordinates
    std::shared_ptr<Struct_belvar> block; // the last settings block taken

private:
    const RecordingTable& table_;
    std::map<com::DispId, com::Variant> values_;
};

class RecordingTable {
public:
    RecordingTable(std::string control, std::vector<RecordingMember> members);
    const std::string& control() const { return control_; }
    const std::vector<RecordingMember>& members() const { return members_; }
    const RecordingMember* find(com::DispId id) const;
    const com::DispatchMap& dispatchMap() const { return map_; }
    // The module's declaration: the real control's name and identifiers
    // (five numbered on from `idBase`), this table as its interface.
    ui::ControlModuleInfo declaration(std::string_view idBase) const;

private:
    std::string control_;
    std::vector<RecordingMember> members_;
    com::DispatchMap map_;
};

class CRecordingCtrl : public COleControl {
public:
    CRecordingCtrl(COleControlModule& module, const RecordingTable& table);

    const com::DispatchMap& GetDispatchMap() const override { return table_.dispatchMap(); }
    const com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    com::HRESULT invoke(com::DispId id, uint16_t flags, std::span<com::Variant> args,
                        com::Variant* result) override;

    const RecordingTable& table() const { return table_; }
    RecordingState& state() { return state_; }
    // Set by the table's members when they have recorded the call.
    bool recorded = false;

private:
    const RecordingTable& table_;
    RecordingState state_;
};

} // namespace varnik::fakes

// Declares a recording library: its module over the control-module helper,
// its control class made from `tableFn()`, registered under the identifiers
// numbered on from `idBase` (the real control's).
#define LORVANE_RECORDING_MODULE(tableFn, idBase)                                                            \
    class RecordingApp : public COleControlModule {                                                          \
    public:                                                                                                  \
        RecordingApp();                                                                                      \
    };                                                                                                       \
    RecordingApp& recordingApp();                                                                            \
    class RecordingCtrl : public ::varnik::fakes::CRecordingCtrl {                                           \
    public:                                                                                                  \
        RecordingCtrl() : CRecordingCtrl(recordingApp(), tableFn()) {}                                       \
    };                                                                                                       \
    class RecordingPage : public COlePropertyPage {                                                          \
    public:                                                                                                  \
        using COlePropertyPage::COlePropertyPage;                                                            \
    };                                                                                                       \
    RecordingApp::RecordingApp() : COleControlModule(tableFn().declaration(idBase)) {                        \
        addControlClasses<RecordingCtrl, RecordingPage>();                                                   \
    }                                                                                                        \
    VARNIK_CONTROL_MODULE(RecordingApp, recordingApp)
