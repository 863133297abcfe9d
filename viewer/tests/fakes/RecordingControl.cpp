/*
 * Turns a table of member rows into a working control whose traffic ends up in the call log.
 * RecordingTable builds a dispatch row with handlers for each member; CRecordingCtrl hands that
 * map to COleControl, whose invoke reaches the handlers. A handler finds its row again by index,
 * reads or changes the control's RecordingState, logs the call and raises the control's `recorded`
 * flag. CRecordingCtrl::invoke clears that flag first and afterwards logs the call itself if no
 * handler did. The control and its state both refer to the table, so it must outlive them.
 */
#include "RecordingControl.h"

#include "graphsettings/Struct_belvar.h"

#include <algorithm>
#include <cstdio>

using namespace varnik::com;

namespace varnik::fakes {

namespace {

// The handlers' `self` must have been made from a COleControl pointer. Casting back through that
// type first lets the second cast adjust the address if the base is not at the start of the
// object.
CRecordingCtrl& ctrlOf(void* self) {
    return *static_cast<CRecordingCtrl*>(static_cast<COleControl*>(self));
}

// Gives the type names that the declaration shows. An Empty kind falls to the default, so a method
// without a result is declared as void.
const char* typeName(VarType t) {
    switch (t) {
    case VarType::I2:
        return "short";
    case VarType::I4:
        return "long";
    case VarType::UI4:
        return "OLE_COLOR";
    case VarType::R4:
        return "float";
    case VarType::R8:
        return "double";
    case VarType::Bool:
        return "VARIANT_BOOL";
    case VarType::Text:
        return "BSTR";
    case VarType::Ptr:
        return "void*";
    default:
        return "void";
    }
}

// Used for calls that no handler logged, where the flags are the only hint. A get combined with a
// method flag, as hosts send when they can't tell the two apart, counts as Call.
CallKind kindOf(uint16_t flags) {
    if (flags & DISPATCH_PROPERTYPUT) return CallKind::Put;
    if ((flags & DISPATCH_PROPERTYGET) && !(flags & DISPATCH_METHOD)) return CallKind::Get;
    return CallKind::Call;
}

// Copies and widens the values; `n` must not be negative and `p` must point at that many of T.
template <class T> std::vector<double> valuesAt(const void* p, int32_t n) {
    const T* v = static_cast<const T*>(p);
    return std::vector<double>(v, v + n);
}

// The argument as the log keeps it: its text and, for an address of values, the values.
void describe(RecordingState& state, const Pointed& rule, const Variant& arg, std::string& text,
              std::vector<double>& values) {
    if (rule.what == Pointee::None || arg.type() != VarType::Ptr || !arg.asPtr()) return;
    if (rule.what == Pointee::SettingsBlock) {
        const auto* b = static_cast<const Struct_belvar*>(arg.asPtr());
        char buf[96];
        std::snprintf(buf, sizeof buf, "block:sizeofgrid=%u,size=%d,number=%d", b->sizeofgrid, b->size,
                      b->number);
        text = buf;
        return;
    }
    // The count comes from the state at the time of the call, so the host must have written that
    // property before. A negative count or one that doesn't convert gives no values; a count of
    // 5000 with a limit of 1000 gives 1000, and with a limit of 0 stays 5000.
    int32_t n = std::max(0, state.intValue(rule.countFrom));
    if (rule.countLimit > 0) n = std::min(n, rule.countLimit);
    const bool floats = rule.what == Pointee::Floats;
    values = floats ? valuesAt<float>(arg.asPtr(), n) : valuesAt<double>(arg.asPtr(), n);
    text = arrayText(floats ? "float" : "double", values);
}

void record(CRecordingCtrl& c, CallKind kind, const RecordingMember& m, std::span<Variant> args,
            const Variant& result, HRESULT hr) {
    RecordedCall call;
    call.control = c.table().control();
    call.kind = kind;
    call.id = m.id;
    call.name = m.name;
    call.args.assign(args.begin(), args.end());
    call.argTexts.resize(args.size());
    call.arrays.resize(args.size());
    // A row may describe fewer arguments than it takes; the rest keep empty texts and arrays.
    for (std::size_t i = 0; i < args.size() && i < m.pointed.size(); ++i)
        describe(c.state(), m.pointed[i], args[i], call.argTexts[i], call.arrays[i]);
    call.result = result;
    call.hr = hr;
    recordCall(std::move(call));
    c.recorded = true;
}

DispatchMember dispatchRow(std::size_t index, const RecordingMember& r) {
    DispatchMember d;
    d.id = r.id;
    d.name = r.name;
    d.kind = r.kind;
    d.type = r.type;
    d.params = r.params;
    if (r.kind == MemberKind::Property) {
        // The handlers capture the index, not the row's address, and look the row up in the
        // control's own table on each call.
        d.get = [index](void* self, Variant& out) {
            CRecordingCtrl& c = ctrlOf(self);
            const RecordingMember& m = c.table().members()[index];
            out = c.state().value(m.id);
            record(c, CallKind::Get, m, {}, out, S_OK);
            return S_OK;
        };
        d.put = [index](void* self, const Variant& in) {
            CRecordingCtrl& c = ctrlOf(self);
            const RecordingMember& m = c.table().members()[index];
            Variant v = in;
            // Logged before `accept` runs, so the log shows what the host wrote even when the
            // value is cut or refused. If `accept` cuts 150 to 100, the log has 150 and the state
            // 100. The host gets S_OK either way.
            record(c, CallKind::Put, m, std::span<Variant>(&v, 1), Variant(), S_OK);
            if (!m.accept || m.accept(c.state(), v)) c.state().set(m.id, v);
            return S_OK;
        };
        return d;
    }
    d.call = [index](void* self, std::span<Variant> args, Variant& out) {
        CRecordingCtrl& c = ctrlOf(self);
        const RecordingMember& m = c.table().members()[index];
        // The arguments are logged as they were when the call came, before
        // the effect may write through them.
        std::vector<std::string> texts(args.size());
        std::vector<std::vector<double>> arrays(args.size());
        for (std::size_t i = 0; i < args.size() && i < m.pointed.size(); ++i)
            describe(c.state(), m.pointed[i], args[i], texts[i], arrays[i]);
        // An effect takes precedence over the fixed answer, and runs even when the method has no
        // result to return.
        Variant answer = m.effect ? m.effect(c.state(), args) : m.initial;
        HRESULT hr = S_OK;
        // A failed conversion of the answer becomes the call's own result code, but whatever the
        // effect changed in the state stays changed.
        if (m.type.kind == VarType::Empty)
            out = Variant();
        else
            hr = m.type.convert(answer, out);
        RecordedCall call;
        call.control = c.table().control();
        call.kind = CallKind::Call;
        call.id = m.id;
        call.name = m.name;
        call.args.assign(args.begin(), args.end());
        call.argTexts = std::move(texts);
        call.arrays = std::move(arrays);
        call.result = out;
        call.hr = hr;
        recordCall(std::move(call));
        c.recorded = true;
        return hr;
    };
    return d;
}

} // namespace

RecordingMember property(DispId id, std::string name, DispType type, Variant initial, Accept accept) {
    RecordingMember m;
    m.accept = std::move(accept);
    m.id = id;
    m.name = std::move(name);
    m.kind = MemberKind::Property;
    m.type = type;
    m.initial = std::move(initial);
    return m;
}

// Entries in `pointed` match the arguments by position, so an argument that needs no description
// still needs an entry if a later one has one.
RecordingMember method(DispId id, std::string name, DispType result, std::vector<DispType> params,
                       Variant answer, std::vector<Pointed> pointed, Effect effect) {
    RecordingMember m;
    m.id = id;
    m.name = std::move(name);
    m.kind = MemberKind::Method;
    m.type = result;
    m.params = std::move(params);
    m.initial = std::move(answer);
    m.pointed = std::move(pointed);
    m.effect = std::move(effect);
    return m;
}

// A written value hides the row's start value; a number without a row or a written value gives an
// empty Variant.
Variant RecordingState::value(DispId id) const {
    if (auto it = values_.find(id); it != values_.end()) return it->second;
    const RecordingMember* m = table_.find(id);
    return m ? m->initial : Variant();
}

// Stores the value as given: conversion and the row's `accept` rule are the caller's business.
void RecordingState::set(DispId id, Variant v) {
    values_[id] = std::move(v);
}

int32_t RecordingState::intValue(DispId id) const {
    int32_t v = 0;
    return succeeded(fromVariant(value(id), v)) ? v : 0;
}

double RecordingState::realValue(DispId id) const {
    double v = 0;
    return succeeded(fromVariant(value(id), v)) ? v : 0;
}

RecordingTable::RecordingTable(std::string control, std::vector<RecordingMember> members)
    : control_(std::move(control)), members_(std::move(members)) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
        RecordingMember& m = members_[i];
        // Start values in the declared kind, as the real control answers them.
        if (m.kind == MemberKind::Property && !m.initial.isEmpty()) {
            Variant v;
            // A start value that can't be converted is kept as given. Method answers are left
            // alone here, since they are converted on each call.
            if (succeeded(m.type.convert(m.initial, v))) m.initial = v;
        }
        // The index ties the dispatch row to its member, so the order of the members must not
        // change after this.
        map_.add(dispatchRow(i, m));
    }
}

// With duplicate numbers the first row wins.
const RecordingMember* RecordingTable::find(DispId id) const {
    for (const RecordingMember& m : members_)
        if (m.id == id) return &m;
    return nullptr;
}

ui::ControlModuleInfo RecordingTable::declaration(std::string_view idBase) const {
    ui::ControlModuleInfo d;
    d.name = control_;
    d.ids = ui::ControlIds::numbered(idBase);
    d.insertable = false;
    d.typeLibraryHelp = control_ + ": recording stand-in";
    for (const RecordingMember& m : members_) {
        if (m.kind == MemberKind::Property) {
            d.dispatch.push_back(ui::typeProperty(m.id, m.name, typeName(m.type.kind), m.name));
            continue;
        }
        std::vector<TypeParam> params;
        // Parameters are named by position: two of them become a1 and a2.
        for (std::size_t i = 0; i < m.params.size(); ++i)
            params.push_back({"a" + std::to_string(i + 1), typeName(m.params[i].kind)});
        d.dispatch.push_back(ui::typeMethod(m.id, m.name, typeName(m.type.kind), params, m.name));
    }
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    d.registerBitmap = false;
    return d;
}

CRecordingCtrl::CRecordingCtrl(COleControlModule& module, const RecordingTable& table)
    : COleControl(module), table_(table), state_(table) {
    m_stockMouseButtons = 0;
}

const EventMap& CRecordingCtrl::GetEventMap() const {
    static const EventMap map{};
    return map;
}

void CRecordingCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect&) {
    if (pdc) pdc->FillSolidRect(rcBounds, RGB(255, 255, 255));
}

HRESULT CRecordingCtrl::invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result) {
    // Cleared before dispatch so that the check below sees only what this call's handler did.
    recorded = false;
    const HRESULT hr = COleControl::invoke(id, flags, args, result);
    if (!recorded) {
        // Refused before a member saw it (an unknown number, a wrong count
        // or kind of arguments): logged all the same, with the answer.
        RecordedCall call;
        call.control = table_.control();
        call.kind = kindOf(flags);
        call.id = id;
        const RecordingMember* m = table_.find(id);
        call.name = m ? m->name : "?";
        call.args.assign(args.begin(), args.end());
        call.hr = hr;
        recordCall(std::move(call));
    }
    recorded = false;
    return hr;
}

} // namespace varnik::fakes
