// A document's import against the archive-server stand-in (and a silent
// peer): a whole import into a core document, a document closed while
// blocks arrive, a header without values, operations that follow each
// other, a server that cannot be reached and a cancel before anything came.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "document/LorvaneDocCore.h"
#include "import/DocProgressCallback.h"
#include "import/DocumentImport.h"
#include "import/NetworkDataModule.h"
#include "import/RefineRequests.h"
#include "peer.h"
#include "queue_sink.h"
#include "SourceLanguage.h"

using namespace archive_test;
using namespace import_test;

namespace {

constexpr int64_t kChannelStart = 1767225600;

class Env : public ::testing::Environment {
    void SetUp() override { lorvane::testing::useSourceLanguage(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

SignalDescription Sine(int64_t from, double seconds) {
    SignalDescription r;
    r.headerLine = "sine";
    r.frequency = 1000;
    r.format = "f4";
    r.startTime = kChannelStart + from;
    r.duration = seconds;
    return r;
}

bool Ended(const std::vector<std::string>& log) {
    for (const std::string& s : log)
        if (s == "progress:1:100" || s.rfind("error:", 0) == 0) return true;
    return false;
}

// One document importing through one module.
struct Import {
    explicit Import(uint16_t port, std::shared_ptr<NetworkDataModule> shared = nullptr)
        : module(shared ? shared : std::make_shared<NetworkDataModule>()) {
        module->SetPort(port);
        source = module->ParseSourceAddress("stand-in", "127.0.0.1");
        sink->SetView(reinterpret_cast<CLorvaneView*>(&viewTag));
    }
    bool Start(const SignalDescription& request) {
        RecordImportSource(*doc, module, static_cast<uint32_t>(source), request, request);
        return StartImportRequest(*doc, sink);
    }
    // Runs the deliveries, as the view takes each data-changed notice.
    bool RunToEnd() {
        const bool ended = sink->DrainUntil([&](const std::vector<std::string>& log) {
            if (doc && doc->m_data.progressCallback) doc->m_data.progressCallback->DataChangedReceived();
            return Ended(log);
        });
        // The last progress notice is posted just before the callback stops
        // on the module's thread: the run has ended once the stop is seen too.
        const std::shared_ptr<DocProgressCallback> cb = doc ? doc->m_data.progressCallback : nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ended && cb && !cb->IsStopped() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ended;
    }
    std::shared_ptr<NetworkDataModule> module;
    int32_t source = -1;
    std::shared_ptr<QueueSink> sink = std::make_shared<QueueSink>();
    std::unique_ptr<CLorvaneDocCore> doc = std::make_unique<CLorvaneDocCore>();
    int viewTag = 0;
};

struct WholeCase {
    const char* name;
    bool averaged;
    double step;
    double seconds; // whole groups, so the server's window is the one asked for
    std::size_t points;
};

TEST(DocumentImport, WholeSignalIntoTheDocument) {
    ArchiveServerProcess server({"--block", "333"});
    const WholeCase cases[] = {
        {"plain", false, 0.001, 2, 2000},
        {"mean over 40 samples", true, 0.04, 2, 50},
    };
    for (const WholeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Import t(server.Port());
        SignalDescription request = Sine(60, c.seconds);
        if (c.averaged) {
            request.averageMean = true;
            request.averagingTime = c.step;
        }
        ASSERT_TRUE(t.Start(request));
        ASSERT_TRUE(t.RunToEnd());
        EXPECT_FALSE(t.sink->Has("error:"));
        EXPECT_TRUE(t.sink->Has("status:Готово"));
        const DocArrayStructure& d = t.doc->m_data;
        ASSERT_EQ(d.columns.size(), 2u);
        ASSERT_EQ(d.columns[1].size(), c.points);
        ASSERT_EQ(d.columns[0].size(), c.points);
        const std::size_t group = c.averaged ? 40 : 1;
        for (std::size_t i = 0; i < c.points; ++i) {
            double sum = 0;
            for (std::size_t k = 0; k < group; ++k)
                sum += std::sin(2 * M_PI * static_cast<double>((60000 + i * group + k) % 100) / 100.0);
            ASSERT_NEAR(d.columns[1][i], sum / static_cast<double>(group), 1e-5) << i;
            ASSERT_NEAR(d.columns[0][i], static_cast<double>(i) * c.step, 1e-9) << i;
        }
        EXPECT_EQ(d.currentRequest.startTime, kChannelStart + 60);
        EXPECT_EQ(d.columnNames[1], "sine");
        EXPECT_EQ(t.doc->m_textLines.front(), "Импорт сигнала");
        EXPECT_TRUE(d.progressCallback->IsStopped());
        EXPECT_FALSE(IsRefined(*t.doc));
        EXPECT_EQ(ImportTitle(d.initialRequest), c.averaged ? "sine Среднее за 40мс" : "sine");
    }
}

TEST(DocumentImport, DocumentClosedWhileBlocksArrive) {
    // A minute of the sine in blocks of 50 values, sent slowly.
    ArchiveServerProcess server({"--block", "50", "--fault", "slow"});
    Import t(server.Port());
    ASSERT_TRUE(t.Start(Sine(0, 60)));
    ASSERT_TRUE(t.sink->DrainUntilLine("changed"));
    const std::shared_ptr<DocProgressCallback> cb = t.doc->m_data.progressCallback;
    DetachImportCallback(*t.doc, false);
    // Once the detach returned, nothing is posted with the document.
    const std::size_t before = t.sink->Log().size();
    t.doc.reset();
    // The module sees the cancellation and ends; deliveries still queued
    // find no document.
    EXPECT_TRUE(t.sink->DrainUntilLine("progress:0:100"));
    t.sink->Drain();
    const std::vector<std::string> log = t.sink->Log();
    for (std::size_t i = before; i < log.size(); ++i)
        EXPECT_EQ(log[i].rfind("progress:0:", 0), 0u) << log[i];
    EXPECT_EQ(cb->Document(), nullptr);
    EXPECT_LT(cb->Received(), 60000u);
}

TEST(DocumentImport, HeaderWithoutValues) {
    ArchiveServerProcess server({"--fault", "negative-count"});
    struct {
        const char* name;
        bool refinement;
    } cases[] = {{"new import", false}, {"refinement", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Import t(server.Port());
        if (c.refinement) t.doc->m_data.shownEndOffset = 30;
        ASSERT_TRUE(t.Start(Sine(0, 2)));
        ASSERT_TRUE(t.sink->DrainUntil([&](const std::vector<std::string>& log) {
            for (const std::string& s : log)
                if (s == "changed" || s.rfind("error:", 0) == 0) return true;
            return false;
        }));
        t.sink->Drain();
        const DocArrayStructure& d = t.doc->m_data;
        EXPECT_TRUE(d.progressCallback->IsStopped());
        if (c.refinement) {
            EXPECT_FALSE(t.sink->Has("error:"));
            ASSERT_FALSE(d.columns.empty());
            EXPECT_EQ(d.columns.back().size(),
                      static_cast<std::size_t>(d.currentRequest.duration /
                                               CLorvaneDocCore::SampleStep(d.currentRequest)));
        } else {
            EXPECT_TRUE(t.sink->Has("error:Не найдено данных, удовлетворяющих запросу"));
            EXPECT_TRUE(d.columns.empty() || d.columns.back().empty());
        }
    }
}

TEST(DocumentImport, OperationsThatFollowEachOther) {
    // A peer that takes every request and never answers: the operations stay running.
    LoopbackPeer peer([](int, uint32_t, const Bytes&) {});
    auto module = std::make_shared<NetworkDataModule>();
    Import a(peer.Port(), module);
    ASSERT_TRUE(a.Start(Sine(0, 2)));
    // The same callback installed again (a refinement) reports nothing.
    RefineFromServer(a.doc->m_data, 0.25, 0.5, 0);
    ASSERT_TRUE(StartImportRequest(*a.doc, a.sink));
    EXPECT_FALSE(a.sink->Has("error:"));
    EXPECT_FALSE(a.doc->m_data.progressCallback->IsStopped());
    // Another document's request ends the running one with the notice.
    Import b(peer.Port(), module);
    ASSERT_TRUE(b.Start(Sine(10, 1)));
    EXPECT_TRUE(a.sink->Has("error:Отменено следующей операцией"));
    EXPECT_TRUE(a.doc->m_data.progressCallback->IsStopped());
    EXPECT_FALSE(b.sink->Has("error:"));
    EXPECT_FALSE(b.doc->m_data.progressCallback->IsStopped());
    // A's late end of progress leaves b's operation installed.
    a.doc->m_data.progressCallback->SetProgress(100);
    a.doc->m_data.progressCallback->CancelOperation();
    b.sink->SetCancelRequested(true);
    EXPECT_TRUE(b.sink->DrainUntilLine("close"));
}

TEST(DocumentImport, ServerThatCannotBeReached) {
    // A port nobody listens on: bind one, then close it.
    uint16_t port;
    {
        LoopbackPeer peer([](int, uint32_t, const Bytes&) {});
        port = peer.Port();
    }
    Import t(port);
    EXPECT_FALSE(t.Start(Sine(0, 2)));
    EXPECT_TRUE(t.sink->Has("error:Не удалось соединиться с сервером stand-in"));
    CancelImportOperation(*t.doc);
    DetachImportCallback(*t.doc, true);
    EXPECT_EQ(t.doc->m_data.progressCallback, nullptr);
    t.sink->Drain();
    EXPECT_FALSE(t.sink->Has("close"));
}

TEST(DocumentImport, CancelBeforeAnythingArrivedClosesTheDocument) {
    // A peer that takes the request and never answers.
    LoopbackPeer peer([](int, uint32_t, const Bytes&) {});
    Import t(peer.Port());
    ASSERT_TRUE(t.Start(Sine(0, 2)));
    t.sink->SetCancelRequested(true);
    ASSERT_TRUE(t.sink->DrainUntilLine("close"));
    EXPECT_EQ(t.sink->Closed(), (std::vector<CLorvaneDocCore*>{t.doc.get()}));
    EXPECT_TRUE(t.doc->m_data.columns.empty());
}

} // namespace
