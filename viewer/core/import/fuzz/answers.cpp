// Fuzz target of the archive client's answers: any bytes as what the
// server of source 0 sent. They are split into answers and handled (channel
// lists, signal headers, data blocks) by a module whose callback checks
// what it is handed; the buffer never grows from what it was given.
#include <cstdlib>
#include <memory>

#include "import/NetworkDataModule.h"

namespace {

class CheckingCallback : public ProgressCallback {
public:
    void SetProgress(int32_t percent) override {
        if (percent < 0 || percent > 100) std::abort();
    }
    void OnError(const std::string&) override {}
    void OnStatus(const std::string&) override {}
    bool IsCancelled() override { return false; }
    void OnSignalHeader(const SignalDescription& d, uint32_t count) override {
        if (d.headerLine.size() > 200 || d.convertText.size() > 40) std::abort();
        if (count > 2 * NetworkDataModule::kMinValueLimit) std::abort();
    }
    void OnSignalData(const std::vector<float>& values) override {
        if (values.size() > 65535) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    NetworkDataModule m("LorvaneFuzz");
    m.ParseSourceAddress("fuzz", "127.0.0.1");
    m.StartOperation(std::make_shared<CheckingCallback>());
    archive::ReceiveBuffer buffer;
    buffer.Append(data, size);
    m.ParseAnswers(buffer, 0x0100007F);
    if (buffer.Size() > size) std::abort();
    if (m.Source(0).channels.size() > size / 328) std::abort();
    m.StartOperation(nullptr);
    return 0;
}
