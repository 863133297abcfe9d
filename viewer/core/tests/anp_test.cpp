// The .anp parameter file: keywords, numbers, start time, writer and save names.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "formats/SignalDescription.h"
#include "varnik/os/text.h"

namespace {

using lorvane_test::lineEnds;
using lorvane_test::TempDir;

// The flag from ReadAnp is handed out on request, since most tests look just at the fields.
SignalDescription read(const std::string& text, bool* result = nullptr) {
    SignalDescription s;
    std::istringstream in(text);
    const bool r = s.ReadAnp(in);
    if (result) *result = r;
    return s;
}

// Goes through mktime, so the result depends on the time zone in force at the call; a test sets
// its zone first. A dst of -1 lets the library decide about summer time, 0 states standard time.
int64_t localSeconds(int year, int month, int day, int hour, int minute, int second, int dst) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0.
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
    t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second, t.tm_isdst = dst;
    return static_cast<int64_t>(std::mktime(&t));
}

// The parameter selects the line ends, true for CRLF, so that a carriage return left in a value
// would fail the same tests.
class AnpEndings : public ::testing::TestWithParam<bool> {};

TEST_P(AnpEndings, KeywordOnLineOneIsLost) {
    bool any = true;
    const SignalDescription s = read(lineEnds("FRQ 50\nGAIN 2\n", GetParam()), &any);
    // The first line is taken as the header whatever it holds, so FRQ keeps its default of 1 and
    // reading starts with GAIN. The result is true once a keyword is recognised and false when
    // there is none.
    EXPECT_EQ(s.headerLine, "FRQ 50");
    EXPECT_EQ(s.frequency, 1);
    EXPECT_EQ(s.gain, 2);
    EXPECT_TRUE(any);
    bool none = true;
    read(lineEnds("header\nNOTHING here\n", GetParam()), &none);
    EXPECT_FALSE(none);
}

TEST_P(AnpEndings, ZeroFactorsBecomeOne) {
    const SignalDescription s = read(lineEnds("h\nFRQ 0\nGAIN 0\nSENSE 0\nAMPL 0\n", GetParam()));
    // A zero factor is replaced by 1, which keeps the later divisions by gain, sensitivity and
    // amplifier gain defined. The format was not given and falls back to "f2".
    EXPECT_EQ(s.frequency, 1);
    EXPECT_EQ(s.gain, 1);
    EXPECT_EQ(s.sensitivity, 1);
    EXPECT_EQ(s.amplifierGain, 1);
    EXPECT_EQ(s.format, "f2");
}

TEST_P(AnpEndings, CommaNumbers) {
    const struct {
        const char* text;
        float gain;
        const char* next; // what follows, read as the next keyword's line
    } cases[] = {
        {"1,5", 1.5f, ""}, {"-1,5", -1.5f, ""},  {"1,5E2", 150.0f, ""},
        {"1,x", 1.0f, ""}, {"2.5e1", 25.0f, ""},
    };
    // FRQ follows each number to show that the rest of the line is skipped: "1,x" gives 1 and the
    // leftover must not swallow the next keyword.
    for (const auto& c : cases) {
        const SignalDescription s =
            read(lineEnds(std::string("h\nGAIN ") + c.text + "\nFRQ 7\n", GetParam()));
        EXPECT_FLOAT_EQ(s.gain, c.gain) << c.text;
        EXPECT_EQ(s.frequency, 7) << c.text;
    }
}

TEST_P(AnpEndings, ChannelTextsAndBrokenValues) {
    SignalDescription s = read(lineEnds("h\nCHANNEL a\tb  c d\nID 12\n", GetParam()));
    // The text runs to the line end, with its tabs and double blanks kept; just the blank after
    // the keyword is dropped.
    EXPECT_EQ(s.channelText, "a\tb  c d");
    EXPECT_EQ(s.idText, "12");
    // A keyword without text must not take the next line as its value, or ID would be lost.
    s = read(lineEnds("h\nCHANNEL\nID 12\n", GetParam()));
    EXPECT_EQ(s.channelText, "");
    EXPECT_EQ(s.idText, "12");
    // A word where 0 or 1 belongs ends the reading there.
    s = read(lineEnds("h\nFRQ 5\nAVERMAX yes\nGAIN 3\n", GetParam()));
    // What was read before the broken value stays, while GAIN after it keeps its default.
    EXPECT_EQ(s.frequency, 5);
    EXPECT_EQ(s.gain, 1);
    EXPECT_FALSE(s.averageMax);
}

TEST_P(AnpEndings, StartMicrosecondsAndTimes) {
    // Set before anything is read, because the start time is local and the expected value is
    // worked out with mktime in the same zone.
    const lorvane_test::TimeZone zone("Europe/Moscow");
    SignalDescription s = read(lineEnds("h\nDATE 03-04-2021\nSTART 10:20:30.5\n", GetParam()));
    // The digits are a decimal fraction: .5 is 500000 microseconds, not 5. In the longer case
    // below, digits beyond the sixth are cut off, not rounded.
    EXPECT_EQ(s.startMicroseconds, 500000);
    // The date is written day first, so 03-04 is 3 April.
    EXPECT_EQ(s.startTime, localSeconds(2021, 4, 3, 10, 20, 30, -1));
    s = read(lineEnds("h\nDATE 03-04-2021\nSTART 10:20:30.1234567\n", GetParam()));
    EXPECT_EQ(s.startMicroseconds, 123456);
    // Short texts: the fixed start.
    s = read(lineEnds("h\nDATE 1-1-21\nSTART 1:2:3\n", GetParam()));
    EXPECT_EQ(s.startTime, localSeconds(2000, 2, 2, 1, 1, 1, 0));
    s = read(lineEnds("h\nFRQ 2\n", GetParam()));
    EXPECT_EQ(s.startTime, localSeconds(2000, 2, 2, 1, 1, 1, 0));
    // Texts of full length with impossible values throw, unlike the short ones above, which fall
    // back to the fixed start. 1960 is refused even without a START line.
    EXPECT_THROW(read(lineEnds("h\nDATE 03-13-2021\nSTART 10:20:30\n", GetParam())), SignalFileError);
    EXPECT_THROW(read(lineEnds("h\nDATE 03-04-1960\n", GetParam())), SignalFileError);
    EXPECT_THROW(read(lineEnds("h\nDATE 03-04-2021\nSTART 25:00:00\n", GetParam())), SignalFileError);
}

TEST_P(AnpEndings, DurationFromTheSampleFile) {
    TempDir dir;
    dir.write("s.ana", std::string(1000, '\0'));
    const std::string anp = dir.write("s.anp", lineEnds("h\nFORMAT f2\nFRQ 50\n", GetParam()));
    SignalDescription s;
    EXPECT_TRUE(s.LoadAnp(anp, true));
    EXPECT_EQ(s.anaPath, dir.path() + "/s.ana");
    EXPECT_EQ(s.anaFileSize, 1000);
    // 1000 bytes / 4 bytes per "f2" sample = 250 samples, and 250 / 50 per second = 5 seconds.
    EXPECT_DOUBLE_EQ(s.duration, 5.0);
    EXPECT_TRUE(s.LoadAnp(varnik::os::utf8ToUtf16(anp), false));
}

// Names the two instances by their line ends, so a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(LineEnds, AnpEndings, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("crlf") : std::string("lf");
});

TEST(Anp, LoadFailures) {
    SignalDescription s;
    // A value differing from the default shows that a failed load still resets the fields and
    // works out the sample path before it gives up.
    s.gain = 9;
    EXPECT_FALSE(s.LoadAnp("/nonexistent/x.anp", true));
    EXPECT_EQ(s.gain, 1);
    EXPECT_EQ(s.lsbWeight, 1);
    EXPECT_EQ(s.format, "f2");
    EXPECT_EQ(s.anaPath, "/nonexistent/x.ana");
    TempDir dir;
    // The file exists and has a valid keyword, so it is the extension that makes the load fail.
    EXPECT_FALSE(s.LoadAnp(dir.write("x.txt", "h\nFRQ 2\n"), true));
}

// A description with its fields filled, shared by the writer and saving tests. It starts from
// Reset, so fields not set here hold their defaults. The tab and the Cyrillic letters check that
// texts pass through unchanged.
SignalDescription everyField() {
    SignalDescription s;
    s.Reset();
    s.frequency = 1234.5;
    s.dcOffset = -0.125;
    s.gain = 2.5f;
    s.lsbWeight = 0.001f;
    s.highPassCutoff = 3.5f;
    s.maxLevel = 32767;
    s.sensitivity = 0.75f;
    s.amplifierGain = 4;
    s.dbThreshold = 2e-5f;
    s.responseCorrection = 1.5f;
    s.channelText = "канал 1\tлевый";
    s.idText = "ID-7";
    s.headerLine = "Заголовок сигнала";
    s.convertText = "мВ";
    s.format = "x1";
    s.averageMean = s.averageRms = s.averageMax = s.averageMin = true;
    s.averagingTime = 0.25;
    s.startTime = 1700000000;
    return s;
}

TEST(Anp, WriteReadRoundTrip) {
    // The start is written as local date and time text, so it has to survive in a zone with an
    // offset as well as in UTC.
    for (const char* zone : {"UTC", "Europe/Moscow"}) {
        const lorvane_test::TimeZone tz(zone);
        const SignalDescription w = everyField();
        std::ostringstream out;
        ASSERT_TRUE(w.WriteAnp(out));
        const std::string text = out.str();
        EXPECT_NE(text.find("\r\nAVERMEAN 1\r\n"), std::string::npos);
        std::istringstream in(text);
        SignalDescription r;
        ASSERT_TRUE(r.ReadAnp(in));
        EXPECT_EQ(r.headerLine, w.headerLine);
        // Exact comparison works because the writer prints enough digits: 2e-5f goes out as
        // 1.999999949e-05 and reads back as the same float.
        EXPECT_EQ(r.frequency, w.frequency);
        EXPECT_EQ(r.dcOffset, w.dcOffset);
        EXPECT_EQ(r.gain, w.gain);
        EXPECT_EQ(r.lsbWeight, w.lsbWeight);
        EXPECT_EQ(r.highPassCutoff, w.highPassCutoff);
        EXPECT_EQ(r.maxLevel, w.maxLevel);
        EXPECT_EQ(r.sensitivity, w.sensitivity);
        EXPECT_EQ(r.amplifierGain, w.amplifierGain);
        EXPECT_EQ(r.dbThreshold, w.dbThreshold);
        EXPECT_EQ(r.responseCorrection, w.responseCorrection);
        EXPECT_EQ(r.channelText, w.channelText);
        EXPECT_EQ(r.idText, w.idText);
        EXPECT_EQ(r.convertText, w.convertText);
        EXPECT_EQ(r.format, w.format);
        EXPECT_TRUE(r.averageMean && r.averageRms && r.averageMax && r.averageMin);
        EXPECT_EQ(r.averagingTime, w.averagingTime);
        EXPECT_EQ(r.startTime, w.startTime) << zone;
        // The scale is derived on reading and not stored: weight / gain / sensitivity / amplifier
        // gain, about 0.000133 here.
        EXPECT_FLOAT_EQ(static_cast<float>(r.scale), 0.001f / 2.5f / 0.75f / 4.0f);
    }
}

TEST(Anp, WriterLines) {
    const lorvane_test::TimeZone tz("UTC");
    SignalDescription s = everyField();
    s.averagingTime = 0; // no AVER lines even with every kind set
    std::ostringstream out;
    ASSERT_TRUE(s.WriteAnp(out));
    // Comparing the whole text fixes the order of the lines, the CRLF ends and the number format.
    // 1700000000 seconds are 2023-11-14 22:13:20 in UTC, which is why the zone is set above.
    const std::string want =
        "Заголовок сигнала\r\nCOMMENT\r\nGAIN 2.5\r\nABSVOLT 0.001\r\nFRQ 1234.5\r\nTMI 0\r\n"
        "FRL 0\r\nFRH 3.5\r\nFORMAT x1\r\nSTART 22:13:20\r\nDATE 14-11-2023\r\n"
        "CHANNEL канал 1\tлевый\r\nMAXLEVEL 32767\r\nSENSE 0.75\r\nCONVERT мВ\r\nAMPL 4\r\n"
        "REFER 1.999999949e-05\r\nAFCH 1.5\r\nDC -0.125\r\nID ID-7\r\n";
    EXPECT_EQ(out.str(), want);
}

TEST(Anp, SaveNames) {
    // An .ana ending is replaced, an .anp ending kept, and other names get .anp added. A name that
    // is nothing but ".ana" counts as having no ending to replace.
    EXPECT_EQ(AnpSaveName("/d/sig.ana"), "/d/sig.anp");
    EXPECT_EQ(AnpSaveName("/d/sig"), "/d/sig.anp");
    EXPECT_EQ(AnpSaveName("/d/sig.anp"), "/d/sig.anp");
    EXPECT_EQ(AnpSaveName(".ana"), ".ana.anp");
    TempDir dir;
    const SignalDescription s = everyField();
    // Saving under the name of the sample file writes a.anp next to it, so the samples are not
    // overwritten.
    ASSERT_TRUE(s.SaveAnp(dir.path() + "/a.ana"));
    ASSERT_TRUE(s.SaveAnp(dir.path() + "/b"));
    std::ifstream a(dir.path() + "/a.anp"), b(dir.path() + "/b.anp");
    EXPECT_TRUE(a.good());
    EXPECT_TRUE(b.good());
    // The .anp name made from this path cannot be created under /proc, so saving must report
    // false.
    EXPECT_FALSE(s.SaveAnp("/proc/version"));
}

TEST(Anp, AveragingTypeNames) {
    // The flags are switched on one after another and not cleared, so each step shows that the new
    // one outranks those already set: mean before RMS, then maximum, then minimum.
    SignalDescription s;
    EXPECT_EQ(s.AveragingTypeName(), u"Нет");
    s.averageMin = true;
    EXPECT_EQ(s.AveragingTypeName(), u"Минимум");
    s.averageMax = true;
    EXPECT_EQ(s.AveragingTypeName(), u"Максимум");
    s.averageRms = true;
    EXPECT_EQ(s.AveragingTypeName(), u"СКО");
    s.averageMean = true;
    EXPECT_EQ(s.AveragingTypeName(), u"Среднее");
}

} // namespace
