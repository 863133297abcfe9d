// The network archive client: sources and profile, connecting, requests,
// the receive worker and the three answer handlers.
#include "import/NetworkDataModule.h"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "document/LorvaneDocCore.h"
#include "import/ArchiveWire.h"
#include "varnik/os/bytes.h"
#include "varnik/os/settings.h"

namespace {

using namespace archive;
namespace wire = archive::wire;

// The module's texts, handed to the callback as they stand.
constexpr const char* kTextCancelledByNext = "Отменено следующей операцией";
// Ends in a blank because ConnectSource appends the source's name directly.
constexpr const char* kTextConnectingTo = "Соединение с сервером ";
constexpr const char* kTextSendingRequest = "Отсылка запроса";
constexpr const char* kTextDone = "Готово";
constexpr const char* kTextSendFailed = "Ошибка отсылки запроса";
constexpr const char* kTextCannotConnect = "Не удалось соединиться с сервером";
constexpr const char* kTextGettingParameters = "Получение параметров сигнала";
constexpr const char* kTextCannotSend = "Не удалось послать запрос: ";
constexpr const char* kTextGettingData = "Получение данных";
constexpr const char* kTextNoData = "Данных не найдено";
constexpr const char* kTextErrorPrefix = "Ошибка: ";
// The limit is written out in the text and does not follow kMaxMessage, so the two have to be
// changed together.
constexpr const char* kTextMessageTooLong = "Ошибка: сообщение сервера длиннее 16 МиБ";
constexpr const char* kTextTooManyValues = "Ошибка: сервер передаёт больше значений, чем запрошено";

// Results of the connection that the worker reports and survives.
bool ConnectionLost(uint32_t code) {
    // After one of these codes ReceiveWorker reports the error and goes on serving; any other
    // failure makes it close all connections and end.
    return code == kWsaEConnAborted || code == kWsaEConnReset || code == kWsaEShutdown ||
           code == kWsaEConnRefused;
}

} // namespace

// The first part goes into the lowest byte: parts 1, 2, 3 and 4 give 0x04030201, the form
// ConnectTo expects. Seven characters are the shortest possible address. Leading blanks are
// skipped and whatever follows the fourth part is ignored, which lets ParseSourceAddress accept
// blanks around its separator. The failure value equals the broadcast address, so that address
// cannot be told from an error.
uint32_t ParseIPv4(const std::string& text) {
    constexpr uint32_t kFail = 0xFFFFFFFFu;
    if (text.size() < 7) return kFail;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    auto isDigit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.' || !isDigit(i + 1)) return kFail;
            ++i;
        }
        if (!isDigit(i)) return kFail;
        uint32_t value = 0;
        // The mask keeps each part inside its own byte, so a long run of digits neither overflows
        // nor spills into the neighbouring parts.
        while (isDigit(i))
            value = (value * 10 + static_cast<uint32_t>(text[i++] - '0')) & 0xFF;
        address |= value << (8 * part);
    }
    return address;
}

// The inverse of ParseIPv4, lowest byte first; SaveSources writes addresses in this form.
std::string FormatIPv4(uint32_t a) {
    return std::to_string(a & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." +
           std::to_string((a >> 16) & 0xFF) + "." + std::to_string(a >> 24);
}

// The flag changes under the mutex, so a waiter that has just tested it and is about to sleep
// cannot miss the wake-up. A Set with nobody waiting is kept until a Wait or Reset clears it,
// which is why callers reset the event before they start something new.
void NetworkDataModule::AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> l(m_);
        set_ = true;
    }
    cv_.notify_all();
}

void NetworkDataModule::AutoResetEvent::Reset() {
    std::lock_guard<std::mutex> l(m_);
    set_ = false;
}

bool NetworkDataModule::AutoResetEvent::Wait(uint32_t ms) {
    std::unique_lock<std::mutex> l(m_);
    // The predicate covers spurious wake-ups and a Set that came before the wait. Clearing the
    // flag under the same lock means that one Set ends only one Wait, although all waiters are
    // notified.
    const bool got = cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return set_; });
    set_ = false;
    return got;
}

NetworkDataModule::NetworkDataModule(std::string program) : m_program(std::move(program)) {}

// The worker uses the module's members, so it must be joined before they go; destroying a
// std::thread that is still joinable would also end the program.
NetworkDataModule::~NetworkDataModule() {
    StopWorkerAndWait();
    // Where both locks are held, m_sourceLock is taken before m_callbackLock, as OnDataBlockAnswer
    // does through snapshot. Taking them the other way round could deadlock.
    std::lock_guard<std::mutex> s(m_sourceLock);
    std::lock_guard<std::mutex> c(m_callbackLock);
}

// Sets how many values a server may send for the request: twice the expected number of points.
// 3600 s at a step of 0.01 s are 360000 points and a limit of 720000, unless kMinValueLimit is
// higher. A step of 0 or a result that is not finite falls back to kMinValueLimit, and the cap of
// 4e9 keeps the conversion to an integer in range.
uint64_t NetworkDataModule::ValueLimit(const SignalDescription& request) {
    const double step = CLorvaneDocCore::SampleStep(request);
    double points = step > 0 ? request.duration / step : 0.0;
    if (!std::isfinite(points) || points < static_cast<double>(kMinValueLimit))
        points = static_cast<double>(kMinValueLimit);
    if (points > 4e9) points = 4e9;
    return 2 * static_cast<uint64_t>(points);
}

// The copied pointer keeps the callback alive after the lock is released, so it can be called
// without the lock even while StartOperation replaces it.
std::shared_ptr<ProgressCallback> NetworkDataModule::snapshot() {
    std::lock_guard<std::mutex> l(m_callbackLock);
    return m_callback;
}

void NetworkDataModule::ReportError(const std::string& text) {
    auto cb = snapshot();
    // A cancelled callback gets no error, so failures that follow from the cancelling stay silent.
    if (cb && !cb->IsCancelled()) {
        cb->OnError(text);
        cb->SetProgress(100);
    }
}

bool NetworkDataModule::ReportStatus(const std::string& text, int32_t percent) {
    auto cb = snapshot();
    if (!cb) return true;
    // Unlike ReportError this also reaches a cancelled callback: the closing "Готово" with 100
    // percent after a cancel depends on it. The result is false only when the operation was
    // cancelled; a missing callback counts as going on.
    cb->OnStatus(text);
    cb->SetProgress(percent);
    return !cb->IsCancelled();
}

// The old callback is ended with an error and 100 percent, unless it is the same object or already
// cancelled. It is called before m_callbackLock is taken, because that mutex is not recursive and
// snapshot needs it. A running worker is not stopped here; it reports to the new callback from its
// next snapshot on.
void NetworkDataModule::StartOperation(std::shared_ptr<ProgressCallback> callback) {
    auto old = snapshot();
    if (old && old != callback && !old->IsCancelled()) {
        old->OnError(kTextCancelledByNext);
        old->SetProgress(100);
    }
    std::lock_guard<std::mutex> l(m_callbackLock);
    m_callback = std::move(callback);
}

// The reference is to a member that the next call clears and refills, so a caller that needs the
// names longer has to copy them.
const std::vector<std::string>& NetworkDataModule::GetSources() {
    std::lock_guard<std::mutex> l(m_sourceLock);
    m_sourceNames.clear();
    for (const DataSource& s : m_sources)
        m_sourceNames.push_back(s.name);
    return m_sourceNames;
}

std::size_t NetworkDataModule::SourceCount() {
    std::lock_guard<std::mutex> l(m_sourceLock);
    return m_sources.size();
}

DataSource NetworkDataModule::Source(uint32_t index) {
    std::lock_guard<std::mutex> l(m_sourceLock);
    // Returns a copy made under the lock; at throws for an index past the end.
    return m_sources.at(index);
}

// Accepts "server" alone or server and proxy separated by '<' or, when there is none, by '>'.
// Returns the source's position, or -1 when an address cannot be read. A pair of server and proxy
// already in the table keeps its entry and its old name.
int32_t NetworkDataModule::ParseSourceAddress(const std::string& name, const std::string& addressText) {
    constexpr uint32_t kFail = 0xFFFFFFFFu;
    uint32_t server;
    uint32_t proxy = 0;
    std::size_t p = addressText.find('<');
    if (p == std::string::npos) p = addressText.find('>');
    if (p != std::string::npos) {
        const std::string before = addressText.substr(0, p);
        const std::string after = addressText.substr(p + 1);
        if (before.size() < 7 || after.size() < 7) return -1;
        server = ParseIPv4(before);
        proxy = ParseIPv4(after);
        if (server == kFail || proxy == kFail) return -1;
    } else {
        server = ParseIPv4(addressText);
        if (server == kFail) return -1;
    }
    // Searching and adding happen under one lock, so two threads cannot both add the same pair.
    std::lock_guard<std::mutex> l(m_sourceLock);
    for (std::size_t i = 0; i < m_sources.size(); ++i)
        if (m_sources[i].serverAddress == server && m_sources[i].proxyAddress == proxy)
            return static_cast<int32_t>(i);
    DataSource s;
    s.name = name;
    s.serverAddress = server;
    s.proxyAddress = proxy;
    m_sources.push_back(std::move(s));
    return static_cast<int32_t>(m_sources.size() - 1);
}

// Takes m_sourceLock, which is not recursive, so no caller may hold it. The connection object's
// own mutex is taken inside it, which fixes the order of those two.
void NetworkDataModule::CloseAllLocked() {
    std::lock_guard<std::mutex> l(m_sourceLock);
    m_socket.CloseAll();
}

// Must not run on the worker itself, since a thread cannot join itself; code on the worker sets
// m_stopWorker and returns instead. The flag stays set until EnsureWorker starts the next worker.
void NetworkDataModule::StopWorkerAndWait() {
    m_stopWorker = true;
    if (!m_worker.joinable()) return;
    // Taking the connection object's lock ends the worker's wait at once,
    // so it sees the stop without running into its time-out.
    if (m_workerRunning.load()) m_socket.InterruptLock();
    m_worker.join();
}

void NetworkDataModule::EnsureWorker() {
    if (m_workerRunning.load()) return;
    // A worker that has ended by itself is still joinable, and assigning a new thread over it
    // would end the program.
    if (m_worker.joinable()) m_worker.join();
    m_stopWorker = false;
    // Set before the thread exists, so a call that follows at once does not start a second worker.
    m_workerRunning = true;
    m_worker = std::thread([this] { ReceiveWorker(); });
}

// Uses an existing connection to the server when a probe can still be sent on it; otherwise it
// stops the worker, closes everything and connects afresh, through the proxy when there is one.
// With wait false, true means only that the connect has begun.
bool NetworkDataModule::ConnectToSource(uint32_t server, uint32_t proxy, bool wait) {
    if (m_socket.Initialised()) {
        m_socket.GetAllConnectedSockets(m_lookupSockets, m_lookupAddresses);
        for (std::size_t i = 0; i < m_lookupAddresses.size(); ++i) {
            if (m_lookupAddresses[i] != server) continue;
            wire::ProbeMessage probe{sizeof probe, wire::kProbe, 0};
            const uint32_t r = m_socket.SendTo(m_lookupSockets[i], &probe, sizeof probe);
            // Pending and would-block count as alive, because the connection keeps what the
            // network does not take at once.
            if (r == 0 || r == kWsaIoPending || r == kWsaEWouldBlock) {
                EnsureWorker();
                return true;
            }
            break;
        }
        const bool hadWorker = m_worker.joinable();
        // The worker is joined before the connections are closed, so it cannot report the closing
        // as an error of the operation.
        StopWorkerAndWait();
        CloseAllLocked();
        if (hadWorker) std::this_thread::sleep_for(std::chrono::milliseconds(kRestartPauseMs));
    }
    // Must come before the new connect: a signal left from an earlier one would end the wait below
    // too soon.
    m_connected.Reset();
    const uint32_t r = m_socket.ConnectTo(proxy ? proxy : server, m_port, kConnectWaitMs);
    if (r != 0) {
        CloseAllLocked();
        return false;
    }
    EnsureWorker();
    if (!wait) return true;
    m_connected.Wait(kAnswerWaitMs);
    // The event alone does not mean success, since the worker sets it for a failed connect too,
    // and the wait may also have timed out. Only the state decides.
    if (m_socket.State() == kStateConnected) return true;
    m_stopWorker = true;
    CloseAllLocked();
    return false;
}

// The connection is looked up by the address that was dialled, which is the proxy's when there is
// one. The lookup vectors are members filled without a lock and shared with ConnectToSource, so
// calls to the two must not overlap.
uint32_t NetworkDataModule::SendMessageTo(uint32_t server, uint32_t proxy, const void* message,
                                          std::size_t length) {
    m_socket.GetAllConnectedSockets(m_lookupSockets, m_lookupAddresses);
    const uint32_t peer = proxy ? proxy : server;
    SocketHandle handle = 0;
    for (std::size_t i = 0; i < m_lookupAddresses.size(); ++i)
        if (m_lookupAddresses[i] == peer) {
            handle = m_lookupSockets[i];
            break;
        }
    if (!proxy) return m_socket.SendTo(handle, message, length);
    std::vector<uint8_t> wrapped(sizeof(wire::ProxyEnvelope) + length);
    // The first word counts the envelope and the message together, and the server's address tells
    // the proxy whom the message is for.
    wire::ProxyEnvelope env{static_cast<uint32_t>(wrapped.size()), wire::kProxyEnvelope, 0, server};
    std::memcpy(wrapped.data(), &env, sizeof env);
    std::memcpy(wrapped.data() + sizeof env, message, length);
    return m_socket.SendTo(handle, wrapped.data(), wrapped.size());
}

// Runs the whole exchange on the calling thread: connect, ask, wait, close. The worker stores the
// list, and this method returns what the source holds at the end, so after a failure or a time-out
// that is the list from before. An invalid index throws.
std::vector<SignalDescription> NetworkDataModule::ConnectSource(uint32_t index) {
    std::string name;
    uint32_t server, proxy;
    {
        // The lock is released before each report and wait. OnChannelListAnswer needs it to store
        // the list, so waiting with it held would block the very answer waited for.
        std::lock_guard<std::mutex> l(m_sourceLock);
        name = m_sources.at(index).name;
    }
    ReportStatus(kTextConnectingTo + name, 1);
    {
        std::lock_guard<std::mutex> l(m_sourceLock);
        server = m_sources.at(index).serverAddress;
        proxy = m_sources.at(index).proxyAddress;
    }
    if (ConnectToSource(server, proxy, true)) {
        ReportStatus(kTextSendingRequest, 10);
        // An answer left over from an earlier request must not end this wait.
        m_channelListArrived.Reset();
        wire::ChannelListRequest request{sizeof request, wire::kChannelListRequest, index};
        if (SendMessageTo(server, proxy, &request, sizeof request) == 0) {
            m_channelListArrived.Wait(kAnswerWaitMs);
            // Set before the closing, so the worker does not take the closed connection for an
            // error to report.
            m_stopWorker = true;
            CloseAllLocked();
            // When the worker has already stopped the operation, failOperation has reported its
            // own error and a second one would hide it.
            ReportStatus(kTextDone, 100);
        } else if (!m_stopWorker) {
            m_stopWorker = true;
            CloseAllLocked();
            ReportError(kTextSendFailed);
        }
    } else {
        // Every failure to connect is the connect's own (the module stops
        // its worker on the way out), so it is always reported.
        ReportError(kTextCannotConnect);
    }
    std::lock_guard<std::mutex> l(m_sourceLock);
    return m_sources.at(index).channels;
}

// Returns as soon as the request is sent; header and values reach the callback later from the
// worker. The connection stays open, so the next request may use it again. An invalid index
// returns false without a report.
bool NetworkDataModule::RequestData(uint32_t index, uint32_t /*channelIndex*/,
                                    const SignalDescription& request) {
    std::string name;
    uint32_t server, proxy;
    {
        std::lock_guard<std::mutex> l(m_sourceLock);
        if (index >= m_sources.size()) return false;
        name = m_sources[index].name;
        server = m_sources[index].serverAddress;
        proxy = m_sources[index].proxyAddress;
        // The counters and the limit are set before anything is sent, so the first answer is
        // already measured against this request.
        m_expectedValues = 0;
        m_receivedValues = 0;
        m_valueLimit = ValueLimit(request);
    }
    if (!ConnectToSource(server, proxy, true)) {
        ReportError(kTextCannotConnect + std::string(" ") + name);
        return false;
    }
    wire::DataRequest message;
    // The structure goes out as raw bytes, so fields not set below and any padding must be zero
    // rather than stray memory.
    std::memset(&message, 0, sizeof message);
    message.length = sizeof message;
    message.type = wire::kDataRequest;
    message.word1 = -1;
    wire::EncodeRecord(request, &message.record);
    const uint32_t code = SendMessageTo(server, proxy, &message, sizeof message);
    if (code == 0) {
        ReportStatus(kTextGettingParameters, 1);
        return true;
    }
    if (!m_stopWorker) ReportError(kTextCannotSend + GetSocketErrorText(code));
    return false;
}

// Called by the worker's handlers, which must have released m_sourceLock by then because
// CloseAllLocked takes it. Setting the event at the end wakes a ConnectSource that would otherwise
// wait out its full time for an answer that cannot come.
void NetworkDataModule::failOperation(const std::string& text) {
    // The worker ends quietly after this: nothing more of this peer is read.
    m_stopWorker = true;
    CloseAllLocked();
    ReportError(text);
    m_channelListArrived.Set();
}

// Cuts the byte stream into messages. Each starts with a little-endian length that includes the
// 12-byte head, then its type. With 30 bytes holding a message of 12 and the start of one of 40,
// the first is handled, 12 bytes are removed and 18 stay for the next call. The caller's shared
// pointer keeps the buffer alive even when a handler closes the connections.
void NetworkDataModule::ParseAnswers(ReceiveBuffer& buffer, uint32_t peer) {
    std::size_t pos = 0;
    const uint8_t* data = buffer.Data();
    const std::size_t size = buffer.Size();
    while (size - pos >= 12 && !m_stopWorker) {
        const uint8_t* p = data + pos;
        const int32_t length = varnik::os::loadLE<int32_t>(p);
        if (length < 12) {
            // No length can be trusted past this point: the stream is lost.
            pos = size;
            break;
        }
        // Tested before the check for completeness; otherwise the buffer would keep growing while
        // waiting for the rest of an oversized message.
        if (static_cast<std::size_t>(length) > kMaxMessage) {
            failOperation(kTextMessageTooLong);
            pos = size;
            break;
        }
        // The message is not complete yet; its start stays in the buffer until more bytes arrive.
        if (size - pos < static_cast<std::size_t>(length)) break;
        const uint32_t type = varnik::os::loadLE<uint32_t>(p + 4);
        const std::size_t L = static_cast<std::size_t>(length);
        bool go = true;
        if (type == wire::kChannelListAnswer)
            go = OnChannelListAnswer(p, L, peer);
        else if (type == wire::kSignalHeaderAnswer)
            go = OnSignalHeaderAnswer(p, L);
        else if (type == wire::kDataBlockAnswer)
            go = OnDataBlockAnswer(p, L);
        if (!go || m_stopWorker) break;
        // A message of an unknown type is passed over by its length.
        pos += L;
    }
    // Removed once after the loop, because data and p point into the buffer and removing inside
    // the loop would shift the bytes under them.
    buffer.RemoveFront(pos);
}

// Replaces the channel list of the source the answer names. An answer with a negative count or
// from another peer changes nothing but still ends the wait in ConnectSource; one too short for
// its head is ignored.
bool NetworkDataModule::OnChannelListAnswer(const uint8_t* p, std::size_t length, uint32_t peer) {
    if (length < sizeof(wire::ChannelListAnswer)) return true;
    const uint32_t index = varnik::os::loadLE<uint32_t>(p + 8);
    const int32_t count = varnik::os::loadLE<int32_t>(p + 12);
    if (count >= 0) {
        std::lock_guard<std::mutex> l(m_sourceLock);
        // Only the source's own server or proxy may replace its list.
        if (index < m_sources.size() &&
            (m_sources[index].serverAddress == peer ||
             (m_sources[index].proxyAddress != 0 && m_sources[index].proxyAddress == peer))) {
            std::vector<SignalDescription>& list = m_sources[index].channels;
            // The reservation is bounded by the records that fit into the message, so a large
            // announced count cannot claim memory the message does not back.
            const std::size_t fit =
                (length - sizeof(wire::ChannelListAnswer)) / sizeof(wire::WireSignalRecord);
            list.clear();
            list.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), fit));
            std::size_t off = sizeof(wire::ChannelListAnswer);
            while (list.size() < static_cast<std::size_t>(count) &&
                   off + sizeof(wire::WireSignalRecord) <= length) {
                SignalDescription d = wire::DecodeRecord(p + off);
                off += sizeof(wire::WireSignalRecord);
                // A channel without duration or frequency is left out, so the list can be shorter
                // than announced.
                if (d.duration == 0 || d.frequency == 0) continue;
                list.push_back(std::move(d));
            }
            list.shrink_to_fit();
        }
    }
    // Set after the lock is released and the list is complete, since the woken thread takes the
    // same lock to copy it.
    m_channelListArrived.Set();
    return true;
}

bool NetworkDataModule::OnSignalHeaderAnswer(const uint8_t* p, std::size_t length) {
    // A header too short to hold its record is skipped.
    if (length < sizeof(wire::SignalHeaderAnswer)) return true;
    ReportStatus(kTextGettingData, 10);
    auto cb = snapshot();
    if (!cb) return true;
    if (cb->IsCancelled()) {
        CloseAllLocked();
        ReportStatus(kTextDone, 100);
        return true;
    }
    const int64_t count = varnik::os::loadLE<int64_t>(p + 16);
    uint64_t limit;
    {
        std::lock_guard<std::mutex> l(m_sourceLock);
        limit = m_valueLimit;
    }
    // Checked before the callback hears of the count, so it never prepares for more values than
    // the request allows.
    if (count > 0 && static_cast<uint64_t>(count) > limit) {
        failOperation(kTextTooManyValues);
        return false;
    }
    const SignalDescription d = wire::DecodeRecord(p + 24);
    const uint32_t announced = count > 0 ? static_cast<uint32_t>(count) : 0;
    cb->OnSignalHeader(d, announced);
    {
        std::lock_guard<std::mutex> l(m_sourceLock);
        // With 0 here, OnDataBlockAnswer treats every block as complete in itself.
        m_expectedValues = announced;
    }
    if (count <= 0) {
        // No block is expected after an empty header, so an empty set of values and 100 percent
        // end the operation here.
        cb->OnSignalData({});
        ReportStatus(kTextNoData, 100);
    }
    return true;
}

// Passes one block of floats to the callback and works out the progress. The count has 16 bits, so
// a block holds at most 65535 values and the size computed from it cannot overflow. A block
// shorter than its count claims is skipped.
bool NetworkDataModule::OnDataBlockAnswer(const uint8_t* p, std::size_t length) {
    const uint16_t n = varnik::os::loadLE<uint16_t>(p + 12);
    if (length < sizeof(wire::DataBlockAnswer) + 4u * n) return true;
    std::vector<float> values(n);
    // Copied rather than read in place, because a message can start at any byte of the buffer and
    // its floats need not be aligned.
    if (n) std::memcpy(values.data(), p + sizeof(wire::DataBlockAnswer), 4u * n);
    uint64_t E, T;
    bool over;
    std::shared_ptr<ProgressCallback> cb;
    {
        std::lock_guard<std::mutex> l(m_sourceLock);
        E = m_expectedValues;
        T = m_receivedValues;
        // Test and count share one lock, and a refused block is not counted. A total exactly at
        // the limit is still accepted.
        over = T + n > m_valueLimit;
        if (!over) m_receivedValues += n;
        cb = snapshot();
    }
    if (over) {
        failOperation(kTextTooManyValues);
        return false;
    }
    if (!cb) return true;
    if (cb->IsCancelled()) {
        CloseAllLocked();
        ReportStatus(kTextDone, 100);
        return true;
    }
    // With 1000 values announced, 300 received before and 200 in this block, the progress is 500 *
    // 100 / 1000 = 50. Without an announced count the block is measured against itself and gives
    // 100. More values than announced are held at 100.
    const uint64_t D = E ? E : n;
    const uint64_t P = E ? T : 0;
    cb->OnSignalData(values);
    if (D == 0)
        ReportStatus(kTextDone, 100);
    else
        ReportStatus(P + n >= D ? kTextDone : kTextGettingData,
                     static_cast<int32_t>(std::min<uint64_t>((P + n) * 100 / D, 100)));
    return true;
}

// The worker's loop: one ProcessEvents call per turn, then cancel, received bytes, connect result
// and errors, in that order. It ends on m_stopWorker, a cancel, a failed connect or an error other
// than a lost connection.
void NetworkDataModule::ReceiveWorker() {
    try {
        for (;;) {
            if (m_stopWorker) break;
            SocketEvents ev;
            const uint32_t r = m_socket.ProcessEvents(ev);
            // Tested again because the wait may have lasted long, and whoever stopped the worker
            // meanwhile also takes over the reporting.
            if (m_stopWorker) break;
            auto cb = snapshot();
            // Comes before the time-out test, so a cancel is noticed even when the server sends
            // nothing.
            if (cb && cb->IsCancelled()) {
                CloseAllLocked();
                ReportStatus(kTextDone, 100);
                break;
            }
            if (r == kErrorTimeout) continue;
            // Bytes are parsed before the result code is looked at, so data that arrived together
            // with an error is not lost.
            if ((ev.events & kEventRead) && ev.buffer && !m_stopWorker)
                ParseAnswers(*ev.buffer, ev.peerAddress);
            // Set for a failed connect as well, so ConnectToSource wakes at once and reads the
            // state.
            if (ev.events & kEventConnect) m_connected.Set();
            // A connect that failed is reported by the thread that waits for
            // it; the worker has nothing left to serve.
            if ((ev.events & kEventConnect) && r != 0) break;
            if (r == 0) continue;
            if (ConnectionLost(r)) {
                if (!m_stopWorker) ReportError(kTextErrorPrefix + GetSocketErrorText(r));
                continue;
            }
            if (!m_stopWorker) ReportError(kTextErrorPrefix + GetSocketErrorText(r));
            CloseAllLocked();
            break;
        }
    } catch (...) {
        // The worker ends quietly; the next connect starts another.
    }
    // The last thing the worker does; from here on EnsureWorker may join it and start another.
    m_workerRunning = false;
}

// Up to 10 sources are all saved; beyond that only those with a channel list. The saved ones are
// numbered without gaps: of 12 sources with 3 lists, entries 1 to 3 are written and Count is 3.
// Entries left from a longer list are not read again, because LoadSources stops at Count.
void NetworkDataModule::SaveSources(const std::string& section) {
    const varnik::os::Profile profile(m_program);
    const std::string key = section + "/Network";
    std::lock_guard<std::mutex> l(m_sourceLock);
    const bool all = m_sources.size() <= 10;
    int32_t n = 0;
    for (const DataSource& s : m_sources) {
        if (!all && s.channels.empty()) continue;
        ++n;
        const std::string number = std::to_string(n);
        profile.writeString(key, "Name" + number, s.name);
        profile.writeString(key, "IP" + number, FormatIPv4(s.serverAddress));
        // The proxy is written even when there is none, since LoadSources drops a source whose
        // proxy text is empty.
        profile.writeString(key, "Proxy" + number, s.proxyAddress ? FormatIPv4(s.proxyAddress) : "0.0.0.0");
    }
    profile.writeInt(key, "Count", n);
}

// Appends to the table without clearing it or looking for duplicates, so a second call would list
// the sources twice.
void NetworkDataModule::LoadSources(const std::string& section) {
    const varnik::os::Profile profile(m_program);
    const std::string key = section + "/Network";
    std::lock_guard<std::mutex> l(m_sourceLock);
    const int32_t count = profile.getInt(key, "Count", 0);
    for (int32_t n = 1; n <= count; ++n) {
        const std::string number = std::to_string(n);
        const std::string name = profile.getString(key, "Name" + number);
        if (name.empty()) continue;
        const std::string ip = profile.getString(key, "IP" + number);
        const std::string proxyText = profile.getString(key, "Proxy" + number);
        // inet_addr answers in network byte order, which on a little-endian machine is the same
        // form ParseIPv4 builds.
        const in_addr_t server = inet_addr(ip.c_str());
        const in_addr_t proxy = inet_addr(proxyText.c_str());
        // An empty or invalid address would be the broadcast address: such a
        // source is never dialled.
        if (server == INADDR_NONE || proxy == INADDR_NONE) continue;
        DataSource s;
        s.name = name;
        s.serverAddress = server;
        s.proxyAddress = proxy;
        m_sources.push_back(std::move(s));
    }
}
