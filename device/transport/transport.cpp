/*
 * Binds the device operations to functions in driver libraries loaded at run time. Each transport
 * object opens one shared library and looks up its exports by a name built from a prefix, the
 * operation and a family. Base constructors load the library and bind the common list, and derived
 * constructors then add their own lists to the same handle. If the library or a required export is
 * missing, the object ends up without a module and later lists are skipped. The objects are
 * reached through objects(), which creates one set for the process.
 */
#include "transport.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "varnik/os/process.h"

namespace Varnik::Driver::Connection {

// The name is picked by the numeric value of Op, so the list must keep the order of the enum. The
// text also forms part of the exported symbol, so changing a string changes which function is
// looked up. Op::Count is not a valid argument.
const char* opName(Op op) {
    static const char* const names[] = {"Exclusive1Open",
                                        "Exclusive1Close",
                                        "Exclusive2Open",
                                        "Exclusive2Close",
                                        "LockCommands",
                                        "UnLockCommands",
                                        "Open",
                                        "Close",
                                        "GetReady",
                                        "GetReadyExt",
                                        "StopDSP",
                                        "SetDefaultInfo",
                                        "SendCommand",
                                        "ReceiveCommand",
                                        "GetData",
                                        "PutData",
                                        "GetInfo",
                                        "PutInfo",
                                        "BufferSize",
                                        "Buffer",
                                        "RemBuffer",
                                        "Start",
                                        "Stop",
                                        "Flag",
                                        "SetDigOutEnable",
                                        "GetDigInput",
                                        "SetDigOutput",
                                        "ProcessCommand",
                                        "Subscribe",
                                        "CancelOpen",
                                        "Bind",
                                        "GetDataDACMUX",
                                        "GetResolution",
                                        "SetResolution",
                                        "SaveResolution",
                                        "Scan",
                                        "ConfigSynhrQuartz",
                                        "GetSynhrTimeQuartz",
                                        "ConfigUART",
                                        "ReadUART",
                                        "WriteUART",
                                        "SwitchUART",
                                        "ReadFromUART",
                                        "SetRegistratorMode",
                                        "ResetAM",
                                        "ReadUT",
                                        "AsynchrGate"};
    // Catches an operation added to only one of the two lists, but not two names in swapped
    // places, which would bind each operation to the other's function.
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<int>(Op::Count));
    return names[static_cast<int>(op)];
}

namespace {

// Looks first beside the module that contains this code, then in VARNIK_DRIVER_DIR. The first file
// that loads wins, so the variable only matters when the module's own directory has no usable
// copy. Returns null if neither place has one.
void* openLibrary(const std::string& file) {
    std::vector<std::filesystem::path> dirs;
    // The address of a function in this code identifies the module it was linked into, so the
    // drivers are found next to that module whatever the working directory is.
    std::filesystem::path self = varnik::os::modulePath(reinterpret_cast<const void*>(&opName));
    if (!self.empty()) dirs.push_back(self.parent_path());
    // An empty variable counts as unset; otherwise it would add an empty path, which means the
    // working directory.
    if (const char* d = std::getenv("VARNIK_DRIVER_DIR"); d && *d) dirs.emplace_back(d);
    for (const auto& dir : dirs) {
        std::filesystem::path p = dir / file;
        std::error_code ec;
        // The error_code form does not throw, so a directory that cannot be examined is treated as
        // not having the file.
        if (!std::filesystem::exists(p, ec)) continue;
        // RTLD_NOW resolves the library's own symbols here, so a broken dependency shows as a
        // failed load and not in the middle of a device call. RTLD_LOCAL keeps its symbols from
        // serving libraries loaded later. A file that exists but does not load lets the search go
        // on.
        if (void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    return nullptr;
}

// The flag tells bindMore what a missing export means: true gives up the whole library, false just
// stores a null pointer for that operation. Code that uses an optional operation must therefore
// expect null.
const std::vector<EntrySpec> kEthernetEntries = {{Op::LockCommands, true},
                                                 {Op::UnLockCommands, true},
                                                 {Op::Open, true},
                                                 {Op::Close, true},
                                                 {Op::GetReady, true},
                                                 {Op::GetReadyExt, true},
                                                 {Op::StopDSP, true},
                                                 {Op::SetDefaultInfo, false},
                                                 {Op::SendCommand, true},
                                                 {Op::ReceiveCommand, true},
                                                 {Op::GetData, true},
                                                 {Op::PutData, true},
                                                 {Op::GetInfo, true},
                                                 {Op::PutInfo, true},
                                                 {Op::BufferSize, true},
                                                 {Op::Buffer, true},
                                                 {Op::RemBuffer, true},
                                                 {Op::Start, true},
                                                 {Op::Stop, true},
                                                 {Op::Flag, true},
                                                 {Op::SetDigOutEnable, true},
                                                 {Op::GetDigInput, true},
                                                 {Op::SetDigOutput, true},
                                                 {Op::ProcessCommand, false},
                                                 {Op::Subscribe, false},
                                                 {Op::CancelOpen, false},
                                                 {Op::Bind, false}};
// All of these are optional, so an A library that lacks them still works for the common
// operations.
const std::vector<EntrySpec> kEthernetAEntries = {{Op::GetDataDACMUX, false},
                                                  {Op::GetResolution, false},
                                                  {Op::SetResolution, false},
                                                  {Op::SaveResolution, false},
                                                  {Op::Scan, false}};
// Required for family B as well, since EthernetB is built on EthernetCD.
const std::vector<EntrySpec> kEthernetCDEntries = {{Op::ConfigSynhrQuartz, true},
                                                   {Op::GetSynhrTimeQuartz, true},
                                                   {Op::ConfigUART, true},
                                                   {Op::ReadUART, true},
                                                   {Op::WriteUART, true}};
// Bound last, after the common and the CD lists. Scan is the only optional one; without any of the
// others the B object loses its library.
const std::vector<EntrySpec> kEthernetBEntries = {
    {Op::SwitchUART, true}, {Op::ReadFromUART, true}, {Op::SetRegistratorMode, true},
    {Op::ResetAM, true},    {Op::ReadUT, true},       {Op::AsynchrGate, true},
    {Op::Scan, false}};
// Has no optional entries, so a single missing export disables the object. Compared with the
// Ethernet list it adds the Exclusive1 pair and leaves out GetReadyExt, SetDefaultInfo,
// ProcessCommand and the other optional entries.
const std::vector<EntrySpec> kBluetoothEntries = {{Op::Exclusive1Open, true},
                                                  {Op::Exclusive1Close, true},
                                                  {Op::LockCommands, true},
                                                  {Op::UnLockCommands, true},
                                                  {Op::Open, true},
                                                  {Op::Close, true},
                                                  {Op::GetReady, true},
                                                  {Op::StopDSP, true},
                                                  {Op::SendCommand, true},
                                                  {Op::ReceiveCommand, true},
                                                  {Op::GetData, true},
                                                  {Op::PutData, true},
                                                  {Op::GetInfo, true},
                                                  {Op::PutInfo, true},
                                                  {Op::BufferSize, true},
                                                  {Op::Buffer, true},
                                                  {Op::RemBuffer, true},
                                                  {Op::Start, true},
                                                  {Op::Stop, true},
                                                  {Op::Flag, true},
                                                  {Op::SetDigOutEnable, true},
                                                  {Op::GetDigInput, true},
                                                  {Op::SetDigOutput, true}};
const std::vector<EntrySpec> kBluetoothOscEntries = {{Op::Exclusive2Open, true}, {Op::Exclusive2Close, true}};

} // namespace

namespace Internal {

// Function pointers taken from the library are invalid once it is closed, so none may be called
// after the object is gone.
Dll::~Dll() {
    if (module_) dlclose(module_);
}

// fileFamily names the file and family names the exports; they differ for the Bluetooth
// oscilloscope, which opens libKbthG.so but looks up names ending in _Osc.
void Dll::load(const char* prefix, const char* fileFamily, const char* family,
               const std::vector<EntrySpec>& list) {
    char file[260];
    int n = std::snprintf(file, sizeof file, "lib%s%s.so", prefix, fileFamily);
    // snprintf returns the length the full text needs, so a value of 260 or more means the name
    // was cut; nothing is loaded then.
    if (n <= 0 || n >= int(sizeof file)) return;
    module_ = openLibrary(file);
    if (module_) bindMore(prefix, family, list);
}

// Can run several times on one object, once per list. Prefix "Knet", operation Open and family "A"
// give the symbol KnetOpen_A.
void Dll::bindMore(const char* prefix, const char* family, const std::vector<EntrySpec>& list) {
    for (const auto& e : list) {
        // Stops here if the load failed or an earlier list lacked a required export, so derived
        // constructors can call this without checking first.
        if (!module_) return;
        char name[260];
        int n = std::snprintf(name, sizeof name, "%s%s_%s", prefix, opName(e.op), family);
        // A name too long for the buffer is treated like a missing export and not looked up in its
        // cut form.
        void* p = (n > 0 && n < int(sizeof name)) ? dlsym(module_, name) : nullptr;
        if (!p && e.required) {
            // A required function is missing: the whole object is inert.
            dlclose(module_);
            // Without this the destructor would close the handle a second time, and the lists of
            // derived classes would be looked up in a closed library.
            module_ = nullptr;
            return;
        }
        entries_[static_cast<int>(e.op)] = p;
    }
}

} // namespace Internal

// File and exports share the family letter here, so "C" opens libKnetC.so. With bindNow false this
// constructor neither loads nor looks up anything.
Ethernet::Ethernet(const char* family, bool bindNow) {
    if (bindNow) load("Knet", family, family, kEthernetEntries);
}
// The base constructor has loaded the library and bound the common list by the time this body
// runs.
EthernetA::EthernetA() : Ethernet("A") {
    bindMore("Knet", "A", kEthernetAEntries);
}
EthernetCD::EthernetCD(const char* family) : Ethernet(family) {
    bindMore("Knet", family, kEthernetCDEntries);
}
// Three lists go through the same handle in order: the common one from Ethernet, then the CD list,
// then the B list. A required export missing from any of them leaves the object without its
// library.
EthernetB::EthernetB() : EthernetCD("B") {
    bindMore("Knet", "B", kEthernetBEntries);
}
BluetoothG::BluetoothG(const char* family, bool bindNow) {
    // Both Bluetooth objects load the family-G library and look up their own exports there.
    if (bindNow) load("Kbth", "G", family, kBluetoothEntries);
}
// The base opens libKbthG.so and binds the common list under names such as KbthOpen_Osc; this adds
// KbthExclusive2Open_Osc and its Close counterpart, both required.
BluetoothOsc::BluetoothOsc() : BluetoothG("Osc") {
    bindMore("Kbth", "Osc", kBluetoothOscEntries);
}

// Threads that arrive together at the first call wait until one of them has built the set, and all
// get the same instance. If the construction throws, the flag stays unset and the next call tries
// again.
Objects& objects() {
    static std::once_flag once;
    static Objects* objs = nullptr;
    std::call_once(once, [] { objs = new Objects; }); // kept for the process: drivers may run at exit
    return *objs;
}

} // namespace Varnik::Driver::Connection
