// Fuzz targets of the archive client's answers. Without ARCHIVE_FUZZ_TYPE
// any bytes are what the server of source 0 sent: they are split into
// answers and handled (channel lists, signal headers, data blocks). With it,
// the bytes are the body of one answer of that type, so the fuzzer works on
// one record's fields. A callback checks what it is handed; the buffer never
// grows from what it was given.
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
#ifdef ARCHIVE_FUZZ_TYPE
    const uint32_t head[2] = {static_cast<uint32_t>(size + 8), ARCHIVE_FUZZ_TYPE};
    buffer.Append(reinterpret_cast<const uint8_t*>(head), sizeof head);
#endif
    buffer.Append(data, size);
    const std::size_t given = buffer.Size();
    m.ParseAnswers(buffer, 0x0100007F);
    if (buffer.Size() > given) std::abort();
    if (m.Source(0).channels.size() > size / 328) std::abort();
    m.StartOperation(nullptr);
    return 0;
}
