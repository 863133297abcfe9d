// A document's import without a network: the refinement arithmetic, the
// title, and the progress callback driven by hand as a data module drives
// it, its deliveries drained on the test's thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

#include "document/LorvaneDocCore.h"
#include "import/DocProgressCallback.h"
#include "import/DocumentImport.h"
#include "import/NetworkDataModule.h"
#include "import/RefineRequests.h"
#include "queue_sink.h"
#include "SourceLanguage.h"

using namespace import_test;

namespace {

constexpr int64_t kStart = 1767225600; // 2026-01-01 00:00:00 UTC

SignalDescription Signal(double duration, double frequency, double averaging = 0, bool mean = false) {
    SignalDescription s;
    s.headerLine = "sine";
    s.startTime = kStart;
    s.duration = duration;
    s.frequency = frequency;
    s.format = "f4";
    s.averagingTime = averaging;
    s.averageMean = mean;
    return s;
}

class Env : public ::testing::Environment {
    void SetUp() override { lorvane::testing::useSourceLanguage(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

struct StepCase {
    double in, out;
};

TEST(RoundTimeStep, CalendarValuesWithExclusiveBounds) {
    const StepCase cases[] = {
        {90, 60},
        {2, 2},
        {5000, 3600},
        {1, 1},
        {1.5, 1},
        {0.15, 0.1},
        {0.2, 0.2},
        {0.25, 0.25},
        {45, 30},
        {60, 60},
        {200, 120},
        {240, 240},
        {7200, 7200},
        {10000, 7200},
        {14400, 14400},
        {100000, 86400},
        {700000, 604800},
        {3000000, 2592000},
        {40000000, 31536000},
        {63072000, 63072000},
        {-5, -5},
        {0, 0},
    };
    for (const StepCase& c : cases)
        EXPECT_EQ(RoundTimeStep(c.in), c.out) << c.in;
}

TEST(RefineRequest, ZoomInRoundsThePointsPerStepToTheLeadingDigit) {
    // 0.4..0.6 of one hour at 1000 Hz averaged over 1 s: d = 720 s,
    // m = 240 samples a point, rounded to 250: 0.25 s.
    const SignalDescription current = Signal(3600, 1000, 1, true);
    const SignalDescription r = RefineRequest(current, current, 0.4, 0.6);
    EXPECT_DOUBLE_EQ(r.averagingTime, 0.25);
    EXPECT_TRUE(r.averageMean);
    EXPECT_EQ(r.startTime, kStart + 1440 - 216);
    EXPECT_DOUBLE_EQ(r.duration, 1152);
}

struct ZoomCase {
    const char* name;
    SignalDescription current;
    double a, b;
    double averagingTime;
    int kind; // mean 1, max 4, none 0
    int64_t startShift;
    double duration;
};

TEST(RefineRequest, ZoomInOutAndCentre) {
    const ZoomCase cases[] = {
        // d = 450 s: m = 150 samples a point, kept; 0.15 s rounds to 0.1 s.
        {"zoom in to a calendar step", Signal(3600, 1000, 1, true), 0.5, 0.625, 0.1, 1, 1800 - 135, 720},
        // d = 843.75 s at 10 kHz: m = 2812, the digit 8 rounds up to 3000: 0.3 s.
        {"zoom in rounds up", Signal(3000, 10000, 1, true), 0, 0.28125, 0.3, 1, -253, 1350},
        // Less than a sample a point: the step is one sample, within two: averaging off.
        {"zoom in below a sample", Signal(10, 1000, 0.5, true), 0, 0.0625, 0, 0, 0, 1},
        // One sample a point (f·e truncated is 1) keeps its interval, within two samples: off.
        {"one sample a point", Signal(100, 10, 0.1, true), 0.125, 0.25, 0, 0, 12 - 3, 20},
        // Fewer than 10 points shown with w < 0.8 zooms in too: m = 10, 10 ms.
        {"few points shown", Signal(60, 1000, 10, true), 0.25, 0.75, 0.01, 1, 15 - 9, 48},
        // A wide view of a long source: twice the step (2 s stays 2 s), start back a quarter.
        {"zoom out averaged", Signal(3600, 1000, 1, true), 0.0625, 0.9375, 2, 1, -1800, 7200},
        // Without averaging the zoom out averages by maximum.
        {"zoom out plain", Signal(100, 1000), 0, 1, 0.002, 4, -50, 200},
        // Neither: the shown part moves to the middle.
        {"centre a later part", Signal(100, 1000), 0.625, 0.875, 0, 0, 25, 100},
        {"centre an earlier part", Signal(100, 1000), 0.125, 0.375, 0, 0, -25, 100},
    };
    for (const ZoomCase& c : cases) {
        const SignalDescription r = RefineRequest(c.current, c.current, c.a, c.b);
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(r.averagingTime, c.averagingTime, 1e-12);
        const int kind = r.averageMean ? 1 : r.averageRms ? 2 : r.averageMax ? 4 : r.averageMin ? 8 : 0;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(r.startTime - kStart, c.startShift);
        EXPECT_NEAR(r.duration, c.duration, 1e-9);
    }
}

TEST(RefineRequest, WideViewOfAShortSourceCentres) {
    // The file signal is only 5 steps long: no zoom out, the part is centred.
    const SignalDescription current = Signal(100, 1000);
    SignalDescription file = current;
    file.duration = 0.005;
    const SignalDescription r = RefineRequest(current, file, 0.05, 0.95);
    EXPECT_EQ(r.averagingTime, 0);
    EXPECT_FALSE(r.AveragingOn());
    EXPECT_EQ(r.startTime, kStart);
}

TEST(SetRefineRange, OffsetsFromTheFileSignalsStart) {
    SignalDescription file = Signal(3600, 1000, 1, true);
    SignalDescription current = file;
    current.startTime = kStart + 1224;
    current.duration = 1152;
    current.averagingTime = 0.25;
    const RefineOffsets o = SetRefineRange(file, current, 0.5, 0.75, 8);
    EXPECT_DOUBLE_EQ(o.shownStart, 0.5 * 1152 + 1224);
    EXPECT_DOUBLE_EQ(o.shownEnd, 0.75 * 1152 + 1224);
    EXPECT_DOUBLE_EQ(o.step, 8 * 0.25 + 1224);
    const RefineOffsets none = SetRefineRange(file, current, -1, -1, -1);
    EXPECT_EQ(none.shownStart, 0);
    EXPECT_EQ(none.shownEnd, 0);
    EXPECT_EQ(none.step, 0);
    // a may lie a little before the start.
    EXPECT_DOUBLE_EQ(SetRefineRange(file, current, -0.005, -1, -1).shownStart, -0.005 * 1152 + 1224);
}

TEST(IsRefined, AfterImportRefinementAndCancel) {
    CLorvaneDocCore doc;
    const SignalDescription request = Signal(3600, 1000, 1, true);
    EXPECT_FALSE(IsRefined(doc)) << "no module";
    EXPECT_FALSE(CanRefine(doc));
    auto module = std::make_shared<NetworkDataModule>();
    RecordImportSource(doc, module, 0, request, Signal(86400, 1000));
    EXPECT_TRUE(CanRefine(doc));
    EXPECT_FALSE(IsRefined(doc));
    RefineFromServer(doc.m_data, 0.4, 0.6, 3);
    EXPECT_TRUE(IsRefined(doc));
    EXPECT_GT(doc.m_data.shownEndOffset, 0);
    CancelRefinement(doc.m_data, 0);
    EXPECT_FALSE(IsRefined(doc));
    EXPECT_EQ(doc.m_data.shownStartOffset, 0);
    EXPECT_EQ(doc.m_data.shownEndOffset, 0);
    EXPECT_EQ(doc.m_data.stepOffset, 0);
}

struct TitleCase {
    double averaging;
    const char* title;
};

TEST(ImportTitle, NameAveragingAndInterval) {
    const TitleCase cases[] = {
        {0, "Канал"},
        {3600, "Канал Среднее за 01:00:00"},
        {61, "Канал Среднее за 00:01:01"},
        {60, "Канал Среднее за 60с"},
        {1.5, "Канал Среднее за 1.5с"},
        {1, "Канал Среднее за 1с"},
        {0.005, "Канал Среднее за 5мс"},
        {0.25, "Канал Среднее за 250мс"},
        {0.000002, "Канал Среднее за 2мкс"},
        {0.0000008, "Канал Среднее за 0.000001с"},
    };
    // The channel name travels in code page 1251.
    SignalDescription s = Signal(100, 10, 0, true);
    s.headerLine = "\xCA\xE0\xED\xE0\xEB";
    for (const TitleCase& c : cases) {
        s.averagingTime = c.averaging;
        EXPECT_EQ(ImportTitle(s), c.title) << c.averaging;
    }
    s.averageMean = false;
    s.averageMin = true;
    s.averagingTime = 2;
    EXPECT_EQ(ImportTitle(s), "Канал Минимум за 2с");
}

// A document with a callback that nothing but the test drives.
struct Driven {
    Driven() {
        sink->SetView(reinterpret_cast<CLorvaneView*>(&viewTag));
        doc.m_data.currentRequest = Signal(10, 10);
        cb = std::make_shared<DocProgressCallback>(nullptr, 0, 0, &doc, sink);
        doc.m_data.progressCallback = cb;
        cb->BeginRequest(doc.m_data.currentRequest);
    }
    std::shared_ptr<QueueSink> sink = std::make_shared<QueueSink>();
    CLorvaneDocCore doc;
    std::shared_ptr<DocProgressCallback> cb;
    int viewTag = 0;
    const std::vector<double>& y() const { return doc.m_data.columns.back(); }
};

TEST(DocProgressCallback, HeaderAndBlocksFillASecondsAxis) {
    Driven t;
    t.cb->OnSignalHeader(Signal(0.5, 10), 5);
    t.cb->OnSignalData({1, 2});
    // Nothing is written on the reporting thread.
    EXPECT_TRUE(t.doc.m_data.columns.empty());
    t.cb->OnSignalData({3, 4, 5});
    EXPECT_EQ(t.sink->Drain(), 3u);
    const DocArrayStructure& d = t.doc.m_data;
    ASSERT_EQ(d.columns.size(), 2u);
    EXPECT_EQ(d.columns[1], (std::vector<double>{1, 2, 3, 4, 5}));
    ASSERT_EQ(d.columns[0].size(), 5u);
    EXPECT_DOUBLE_EQ(d.columns[0][4], 0.4);
    EXPECT_EQ(d.columnNames[1], "sine");
    EXPECT_EQ(d.columnFormulas.size(), 2u);
    EXPECT_EQ(d.dataReady, 1);
    EXPECT_EQ(d.ind, -1);
    EXPECT_EQ(d.ClrFon, -1);
    ASSERT_FALSE(t.doc.m_textLines.empty());
    EXPECT_EQ(t.doc.m_textLines[0], "Импорт сигнала");
    EXPECT_EQ(t.doc.m_textLines[1].rfind("Начало: ", 0), 0u);
    EXPECT_EQ(t.cb->Received(), 5u);
    // Three deliveries, one data-changed notice pending.
    EXPECT_EQ(t.sink->Count("changed"), 1u);
    t.cb->DataChangedReceived();
    t.cb->OnSignalData({6});
    t.sink->Drain();
    EXPECT_EQ(t.sink->Count("changed"), 2u);
    // A block past the announced count grows the axis with it.
    EXPECT_EQ(d.columns[1].size(), 6u);
    EXPECT_DOUBLE_EQ(d.columns[0][5], 0.5);
}

TEST(DocProgressCallback, DateAxisAndCodePage1251Texts) {
    Driven t;
    SignalDescription s = Signal(7200, 0.5);
    s.headerLine = "\xCA\xE0\xED\xE0\xEB";
    s.convertText = "\xC2";
    t.cb->OnSignalHeader(s, 3);
    t.cb->OnSignalData({7, 8, 9});
    t.sink->Drain();
    const DocArrayStructure& d = t.doc.m_data;
    ASSERT_EQ(d.columns.size(), 1u);
    EXPECT_EQ(d.columns[0], (std::vector<double>{7, 8, 9}));
    ASSERT_EQ(d.dates.size(), 3u);
    EXPECT_NEAR((d.dates[2] - d.dates[0]) * 86400, 4, 1e-6);
    EXPECT_EQ(d.columnNames[0], "Канал");
    EXPECT_EQ(d.columnUnits[0], "В");
    // The current request keeps the bytes the server sent.
    EXPECT_EQ(d.currentRequest.headerLine, s.headerLine);
}

struct ZeroCase {
    const char* name;
    double shownEndOffset; // above 0: a refinement
    std::size_t yPoints;
    bool error;
};

TEST(DocProgressCallback, HeaderWithoutValues) {
    const ZeroCase cases[] = {
        {"new import", 0, 0, true},
        {"refinement", 12.5, 100, false},
    };
    for (const ZeroCase& c : cases) {
        SCOPED_TRACE(c.name);
        Driven t;
        t.doc.m_data.shownEndOffset = c.shownEndOffset;
        t.cb->OnSignalHeader(Signal(10, 10), 0);
        // The module follows with an empty block and its status.
        t.cb->OnSignalData({});
        t.sink->Drain();
        EXPECT_TRUE(t.cb->IsStopped());
        EXPECT_EQ(t.y().size(), c.yPoints);
        EXPECT_EQ(t.sink->Has("error:Не найдено данных, удовлетворяющих запросу"), c.error);
        EXPECT_EQ(t.sink->Count("changed"), c.error ? 0u : 1u);
        EXPECT_FALSE(t.sink->Has("close"));
    }
}

TEST(DocProgressCallback, DescriptionThatIsNoNumberEndsTheOperation) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct {
        double duration, frequency, averaging;
        int64_t start;
    } cases[] = {
        {nan, 10, 0, kStart},  {inf, 10, 0, kStart},   {10, nan, 0, kStart}, {10, -inf, 0, kStart},
        {10, 10, nan, kStart}, {10, 10, 0, INT64_MIN}, {10, 10, 0, -1},      {10, 10, 0, 253402300800},
    };
    for (const auto& c : cases) {
        Driven t;
        // A refinement's document keeps what it shows.
        t.doc.m_data.columns = {{0, 1}, {5, 6}};
        SignalDescription s = Signal(c.duration, c.frequency, c.averaging, true);
        s.startTime = c.start;
        t.cb->OnSignalHeader(s, 2);
        t.cb->OnSignalData({1, 2});
        t.sink->Drain();
        EXPECT_TRUE(t.cb->IsStopped());
        EXPECT_TRUE(t.sink->Has("error:Ошибка: сервер передал недопустимое описание сигнала"));
        EXPECT_EQ(t.y(), (std::vector<double>{5, 6}));
        EXPECT_TRUE(t.doc.m_textLines.empty());
    }
}

TEST(DocProgressCallback, RefinementWithoutValuesIsBoundedByTheRequest) {
    Driven t;
    t.doc.m_data.shownEndOffset = 1;
    SignalDescription huge = Signal(1e15, 1e6);
    t.cb->OnSignalHeader(huge, 0);
    t.sink->Drain();
    EXPECT_EQ(t.y().size(), NetworkDataModule::ValueLimit(Signal(10, 10)));
}

TEST(DocProgressCallback, EndOfProgressStopsEverythingAfter) {
    Driven t;
    t.cb->OnSignalHeader(Signal(1, 10), 10);
    t.cb->OnSignalData({1, 2, 3});
    t.cb->OnStatus("Готово");
    t.cb->SetProgress(100);
    // Reports after the end are dropped; what came before it is applied.
    t.cb->OnSignalData({4});
    t.cb->OnStatus("late");
    t.cb->OnError("late");
    t.cb->SetProgress(50);
    t.sink->Drain();
    EXPECT_EQ(t.cb->Received(), 3u);
    EXPECT_EQ(t.sink->Log(), (std::vector<std::string>{"status:Готово", "progress:1:100", "changed"}));
}

TEST(DocProgressCallback, ErrorEndsTheOperationAndReachesTheMainFrame) {
    Driven t;
    t.cb->OnError("Ошибка: WSAECONNRESET");
    t.cb->SetProgress(100);
    t.sink->Drain();
    EXPECT_TRUE(t.cb->IsStopped());
    EXPECT_TRUE(t.cb->IsCancelled());
    EXPECT_EQ(t.sink->Log(), (std::vector<std::string>{"error:Ошибка: WSAECONNRESET"}));
}

TEST(DocProgressCallback, DetachedDocumentIgnoresLaterBlocks) {
    Driven t;
    auto doc = std::make_unique<CLorvaneDocCore>();
    auto cb = std::make_shared<DocProgressCallback>(nullptr, 0, 0, doc.get(), t.sink);
    doc->m_data.progressCallback = cb;
    cb->BeginRequest(Signal(1, 10));
    cb->OnSignalHeader(Signal(1, 10), 10);
    cb->OnSignalData({1, 2});
    t.sink->Drain();
    cb->OnSignalData({3}); // queued before the document goes
    DetachImportCallback(*doc, false);
    doc.reset();
    cb->OnSignalData({4});
    cb->OnStatus("Получение данных");
    EXPECT_TRUE(cb->IsCancelled());
    EXPECT_EQ(cb->Document(), nullptr);
    t.sink->Drain(); // must not touch the freed document
    cb->SetProgress(100);
    const std::vector<std::string> log = t.sink->Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "progress:0:100");
    EXPECT_FALSE(t.sink->Has("status:"));
}

TEST(DocProgressCallback, DeliveriesOfAnEarlierRequestAreDropped) {
    Driven t;
    t.cb->OnSignalHeader(Signal(1, 10), 4);
    t.cb->OnSignalData({1, 2, 3, 4});
    t.sink->Drain();
    t.cb->OnSignalData({9, 9}); // the old request's, still queued
    t.cb->BeginRequest(Signal(2, 10));
    t.cb->OnSignalHeader(Signal(0.2, 10), 2);
    t.cb->OnSignalData({5, 6});
    t.sink->Drain();
    EXPECT_EQ(t.y(), (std::vector<double>{5, 6}));
}

struct CancelCase {
    const char* name;
    bool dataFirst;     // a header arrived before the cancel
    bool userCancelled; // the progress window's cancel was pressed
    bool closed;
};

TEST(DocProgressCallback, CancelBeforeAnythingArrivedClosesTheEmptyDocument) {
    const CancelCase cases[] = {
        {"nothing arrived", false, true, true},
        {"a header arrived", true, true, false},
        {"ended normally", false, false, false},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Driven t;
        if (c.dataFirst) t.cb->OnSignalHeader(Signal(1, 10), 10);
        t.sink->SetCancelRequested(c.userCancelled);
        EXPECT_EQ(t.cb->IsCancelled(), c.userCancelled);
        // The module sees the cancellation and ends with "Готово", 100.
        t.cb->OnStatus("Готово");
        t.cb->SetProgress(100);
        t.sink->Drain();
        EXPECT_EQ(t.sink->Has("close"), c.closed);
        if (c.closed) {
            EXPECT_EQ(t.sink->Closed(), (std::vector<CLorvaneDocCore*>{&t.doc}));
        }
    }
}

TEST(DocProgressCallback, BlocksWithoutAHeaderGoNowhere) {
    Driven t;
    t.cb->OnSignalData({1, 2, 3});
    t.sink->Drain();
    EXPECT_TRUE(t.doc.m_data.columns.empty());
    EXPECT_FALSE(t.sink->Has("changed"));
}

} // namespace

namespace {

TEST(DocProgressCallback, TheModuleNeverEndsOnTheCallbacksLastShare) {
    auto sink = std::make_shared<QueueSink>();
    auto module = std::make_shared<NetworkDataModule>();
    const std::weak_ptr<NetworkDataModule> weak = module;
    auto cb = std::make_shared<DocProgressCallback>(module, 0, 0, nullptr, sink);
    module->StartOperation(cb);
    module.reset();
    // The owners let go; the callback does not keep the module.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(cb->DataModule(), nullptr);
    cb->CancelOperation();
    // The module's worker dropping its snapshot, the callback's last share.
    std::thread([cb = std::move(cb)]() mutable { cb.reset(); }).join();
}

} // namespace
