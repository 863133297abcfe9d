// Transport objects: the Ethernet driver libraries (libKnetA.so .. libKnetF.so)
// and the Bluetooth library (libKbthG.so), loaded by name from the directory
// of libQuorin.so (then $VARNIK_DRIVER_DIR) and bound by export name. A
// missing library or required export leaves the object inert; every call
// through an inert object or an unbound entry answers 0xFF01, to which the
// calling back-end adds its transport flag. Binding runs once, at first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Varnik {
class NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};
} // namespace Varnik

namespace Varnik::Driver::Connection {

// Operations of every transport class, one entry each; a class binds the
// subset of its entry list.
enum class Op {
    Exclusive1Open,
    Exclusive1Close,
    Exclusive2Open,
    Exclusive2Close,
    LockCommands,
    UnLockCommands,
    Open,
    Close,
    GetReady,
    GetReadyExt,
    StopDSP,
    SetDefaultInfo,
    SendCommand,
    ReceiveCommand,
    GetData,
    PutData,
    GetInfo,
    PutInfo,
    BufferSize,
    Buffer,
    RemBuffer,
    Start,
    Stop,
    Flag,
    SetDigOutEnable,
    GetDigInput,
    SetDigOutput,
    ProcessCommand,
    Subscribe,
    CancelOpen,
    Bind,
    GetDataDACMUX,
    GetResolution,
    SetResolution,
    SaveResolution,
    Scan,
    ConfigSynhrQuartz,
    GetSynhrTimeQuartz,
    ConfigUART,
    ReadUART,
    WriteUART,
    SwitchUART,
    ReadFromUART,
    SetRegistratorMode,
    ResetAM,
    ReadUT,
    AsynchrGate,
    Count
};
const char* opName(Op op);

struct EntrySpec {
    Op op;
    bool required;
};

namespace Internal {
class Dll : Varnik::NonCopyable {
public:
    virtual ~Dll();
    bool live() const { return module_ != nullptr; }
    void* entry(Op op) const { return module_ ? entries_[static_cast<int>(op)] : nullptr; }

protected:
    // Loads lib<prefix><fileFamily>.so and binds <prefix><Op>_<family> for each entry.
    void load(const char* prefix, const char* fileFamily, const char* family,
              const std::vector<EntrySpec>& list);
    void bindMore(const char* prefix, const char* family, const std::vector<EntrySpec>& list);
    void* module_ = nullptr;
    void* entries_[static_cast<int>(Op::Count)] = {};
};
} // namespace Internal

class Ethernet : public Internal::Dll {
public:
    explicit Ethernet(const char* family, bool bindNow = true);
};
class EthernetA : public Ethernet {
public:
    EthernetA();
};
class EthernetCD : public Ethernet {
public:
    explicit EthernetCD(const char* family);
};
class EthernetB : public EthernetCD {
public:
    EthernetB();
};
class BluetoothG : public Internal::Dll {
public:
    BluetoothG(const char* family = "G", bool bindNow = true);
};
class BluetoothOsc : public BluetoothG {
public:
    BluetoothOsc();
};

// Calls an entry with the caller's arguments: 0xFF01 when the object is inert
// or the entry unbound.
template <typename... Args> int32_t call(const Internal::Dll& dll, Op op, Args... args) {
    void* e = dll.entry(op);
    if (!e) return 0xFF01;
    using Fn = int32_t (*)(Args...);
    return reinterpret_cast<Fn>(e)(args...);
}

// The eight objects, built in order at first use.
struct Objects {
    EthernetA a;
    Ethernet f{"F"};
    BluetoothG g;
    Ethernet e{"E"};
    EthernetCD c{"C"};
    EthernetCD d{"D"};
    EthernetB b;
    BluetoothOsc osc;
};
Objects& objects();

} // namespace Varnik::Driver::Connection
