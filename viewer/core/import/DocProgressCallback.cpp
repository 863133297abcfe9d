// The document's import callback: the reports of the data module become
// posts, and the signal's header and blocks are applied to the data set on
// the document's thread.
#include "import/DocProgressCallback.h"

#include <cmath>
#include <new>

#include "document/LorvaneDocCore.h"
#include "import/NetworkDataModule.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"

ImportDelivery::ImportDelivery(std::weak_ptr<DocProgressCallback> callback, uint64_t request, Kind kind)
    : m_callback(std::move(callback)), m_request(request), m_kind(kind) {}

void ImportDelivery::Run() {
    if (const std::shared_ptr<DocProgressCallback> callback = m_callback.lock()) callback->run(*this);
}

DocProgressCallback::DocProgressCallback(std::shared_ptr<DataModuleInterface> module, uint32_t sourceIndex,
                                         uint32_t channelIndex, CLorvaneDocCore* document,
                                         std::shared_ptr<ImportSink> sink)
    : m_dataModule(std::move(module)), m_sourceIndex(sourceIndex), m_channelIndex(channelIndex),
      m_document(document), m_sink(std::move(sink)), m_ownerThread(std::this_thread::get_id()) {}

CLorvaneDocCore* DocProgressCallback::Document() {
    std::lock_guard<std::mutex> l(m_lock);
    return m_document;
}

void DocProgressCallback::SetProgress(int32_t percent) {
    if (m_stopped) return;
    std::unique_lock<std::mutex> l(m_lock);
    if (!m_sink) return;
    if (m_document) {
        m_sink->PostProgress(m_document, percent);
        l.unlock();
        if (percent >= 100) CancelOperation();
    } else if (percent >= 100) {
        m_sink->PostProgress(nullptr, 100);
    }
}

void DocProgressCallback::OnError(const std::string& text) {
    if (m_stopped) return;
    std::unique_lock<std::mutex> l(m_lock);
    if (!m_sink) return;
    if (!m_document) {
        m_sink->PostProgress(nullptr, 100);
        return;
    }
    l.unlock();
    CancelOperation();
    postError(varnik::os::utf8ToWide(text));
}

void DocProgressCallback::postError(const std::wstring& text) {
    std::lock_guard<std::mutex> l(m_lock);
    if (m_sink && m_document) m_sink->PostImportError(std::make_unique<std::wstring>(text));
}

void DocProgressCallback::OnStatus(const std::string& text) {
    if (m_stopped) return;
    std::lock_guard<std::mutex> l(m_lock);
    if (m_sink && m_document)
        m_sink->PostImportStatus(std::make_unique<std::wstring>(varnik::os::utf8ToWide(text)));
}

bool DocProgressCallback::IsCancelled() {
    if (m_cancelled) return true;
    return m_sink && m_sink->CancelRequested();
}

void DocProgressCallback::OnSignalHeader(const SignalDescription& description, uint32_t count) {
    SignalDescription copy = description;
    post(ImportDelivery::Kind::Header, &copy, count, nullptr);
}

void DocProgressCallback::OnSignalData(const std::vector<float>& values) {
    post(ImportDelivery::Kind::Data, nullptr, 0, &values);
}

void DocProgressCallback::post(ImportDelivery::Kind kind, SignalDescription* description, uint32_t count,
                               const std::vector<float>* values) {
    if (m_stopped && kind != ImportDelivery::Kind::CloseIfEmpty) return;
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_sink || !m_document) return;
    auto delivery = std::make_unique<ImportDelivery>(weak_from_this(), m_request.load(), kind);
    if (description) delivery->m_description = std::move(*description);
    delivery->m_count = count;
    if (values) delivery->m_values = *values;
    m_sink->PostDelivery(std::move(delivery));
}

void DocProgressCallback::BeginRequest(const SignalDescription& request) {
    m_sent = request;
    ++m_request;
    m_moduleReleased = false;
    m_stopped = 0;
    m_cancelled = 0;
}

void DocProgressCallback::CancelOperation() {
    // A share of this callback lives for the whole call, whoever called it.
    const std::shared_ptr<DocProgressCallback> self = shared_from_this();
    const bool reported = IsCancelled();
    m_stopped = 1;
    m_cancelled = 1;
    // Only the first stop of a request releases the module: a late stop
    // must not detach the callback of an operation that followed.
    if (!m_moduleReleased.exchange(true)) {
        if (std::shared_ptr<DataModuleInterface> module = m_dataModule.lock()) {
            module->StartOperation(nullptr);
            // Should every owner have let go meanwhile, the module ends on
            // the document's thread, never on its own worker.
            if (module.use_count() == 1 && std::this_thread::get_id() != m_ownerThread && m_sink) {
                auto release = std::make_unique<ImportDelivery>(std::weak_ptr<DocProgressCallback>(), 0,
                                                                ImportDelivery::Kind::Release);
                release->m_module = std::move(module);
                m_sink->PostDelivery(std::move(release));
            }
        }
    }
    if (reported) post(ImportDelivery::Kind::CloseIfEmpty, nullptr, 0, nullptr);
}

void DocProgressCallback::Detach() {
    std::lock_guard<std::mutex> l(m_lock);
    m_document = nullptr;
    m_cancelled = 1;
}

void DocProgressCallback::DataChangedReceived() {
    m_dataChangedPending = false;
}

void DocProgressCallback::endDeliveries() {
    ++m_request;
}

void DocProgressCallback::run(ImportDelivery& delivery) {
    // The document's thread: the document pointer changes only here.
    CLorvaneDocCore* doc = m_document;
    if (!doc || delivery.m_request != m_request.load()) return;
    try {
        switch (delivery.m_kind) {
        case ImportDelivery::Kind::Header:
            applyHeader(*doc, delivery.m_description, delivery.m_count);
            break;
        case ImportDelivery::Kind::Data:
            applyData(*doc, delivery.m_values);
            break;
        case ImportDelivery::Kind::CloseIfEmpty:
            if (doc->m_data.columns.empty() && m_sink) m_sink->PostCloseDocument(doc);
            break;
        case ImportDelivery::Kind::Release:
            break;
        }
    } catch (const std::bad_alloc&) {
        // A signal too large for memory: the document keeps what it holds.
        endDeliveries();
        CancelOperation();
        postError(varnik::os::utf16ToWide(TranslateText(u"Недостаточно памяти для импортируемого сигнала")));
    }
}

void DocProgressCallback::fillAxis(CLorvaneDocCore& doc, std::size_t first, std::size_t count) {
    DocArrayStructure& d = doc.m_data;
    const double step = CLorvaneDocCore::SampleStep(d.currentRequest);
    if (m_dateAxis)
        CLorvaneDocCore::FillTimeAxis(d.dates, first, count, d.currentRequest.startTime, step);
    else
        CLorvaneDocCore::FillUniformAxis(d.columns[0], first, count, step);
}

void DocProgressCallback::applyHeader(CLorvaneDocCore& doc, const SignalDescription& description,
                                      uint32_t count) {
    DocArrayStructure& d = doc.m_data;
    // A description whose length, rate or interval is no number, or whose
    // start lies outside the years 1970 to 9999, describes nothing the
    // document can lay out: the operation ends before anything of the
    // document changes.
    constexpr int64_t kLastSecond = 253402300799; // 9999-12-31 23:59:59 UTC
    if (!std::isfinite(description.duration) || !std::isfinite(description.frequency) ||
        !std::isfinite(description.averagingTime) || description.startTime < 0 ||
        description.startTime > kLastSecond) {
        endDeliveries();
        CancelOperation();
        postError(
            varnik::os::utf16ToWide(TranslateText(u"Ошибка: сервер передал недопустимое описание сигнала")));
        return;
    }
    d.currentRequest = description;
    m_received = 0;
    d.spectrogram = 0;
    d.ind = -1;
    d.ClrFon = -1;

    // The record's texts are code page 1251; the columns show them as UTF-8,
    // whatever header file the layout finds beside the (empty) load path.
    m_dateAxis = doc.PrepareSignalLayout(description) ? 1 : 0;
    doc.m_signalTextsCp1251 = true;
    const std::size_t named = m_dateAxis ? 0 : 1;
    if (d.columnNames.size() > named) d.columnNames[named] = varnik::os::cp1251ToUtf8(description.headerLine);
    if (d.columnUnits.size() > named)
        d.columnUnits[named] = varnik::os::cp1251ToUtf8(description.convertText);
    doc.m_textLines.push_back(TranslateText("Импорт сигнала"));
    doc.AppendSignalInfo(description);

    m_expected = count;
    fillAxis(doc, 0, count);
    d.columns.back().resize(count);
    d.columnFormulas.resize(d.columns.size());
    d.dataReady = 1;
    if (!d.view && m_sink) d.view = m_sink->FirstView(doc);

    if (count != 0) return;
    // Nothing in the window: later deliveries of this request are void.
    endDeliveries();
    if (d.shownEndOffset > 0) {
        // A refinement keeps a Y column as long as the window it asked for.
        const double step = CLorvaneDocCore::SampleStep(description);
        double points = step > 0 ? description.duration / step : 0.0;
        const double limit = static_cast<double>(NetworkDataModule::ValueLimit(m_sent));
        if (!(points >= 0)) points = 0;
        if (points > limit) points = limit;
        d.columns.back().resize(static_cast<std::size_t>(points));
        CancelOperation();
        d.dataReady = 1;
        postDataChanged(doc);
    } else {
        CancelOperation();
        postError(varnik::os::utf16ToWide(TranslateText(u"Не найдено данных, удовлетворяющих запросу")));
    }
}

void DocProgressCallback::applyData(CLorvaneDocCore& doc, const std::vector<float>& values) {
    DocArrayStructure& d = doc.m_data;
    // Blocks without a header that laid the columns out have nowhere to go.
    if (d.columns.empty() || (!m_dateAxis && d.columns.size() < 2)) return;
    const std::size_t k = m_received;
    const std::size_t m = k + values.size();
    std::vector<double>& y = d.columns.back();
    if (y.size() < m) {
        if (m > m_expected) m_expected = static_cast<uint32_t>(m);
        fillAxis(doc, k, m_expected);
        y.resize(m_expected);
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        y[k + i] = values[i];
    m_received = static_cast<uint32_t>(m);
    d.dataReady = 1;
    postDataChanged(doc);
}

void DocProgressCallback::postDataChanged(CLorvaneDocCore& doc) {
    DocArrayStructure& d = doc.m_data;
    if (!m_sink) return;
    if (!d.view) d.view = m_sink->FirstView(doc);
    if (!d.view) return;
    if (!m_dataChangedPending.exchange(true)) m_sink->PostDataChanged(d.view);
}
