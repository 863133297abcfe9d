// The recording controls themselves: what the display tests and the python
// check rely on. A control made by class id answers as its table says, the
// log keeps every call (a refused one too) with the values an address
// pointed at, and the log file has one readable line a call.
#include "display_fixture.h"
#include "recording_host_test.h"

#include "varnik/com/module.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <fstream>

using namespace display_test;
using namespace varnik::com;
using varnik::fakes::RecordedCall;

namespace {

// An empty subclass is enough here: the fixture makes the host first and empties the log
// afterwards, so calls made while the controls were created never show in the lists compared
// below.
class Recording : public RecordingHostTest {};

TEST_F(Recording, TheStandInsAreRegisteredUnderTheRealClassIdsAndProgIds) {
    for (const char* name :
         {"BELVAR.BelvarCtrl.1", "CINDRAL.CindralCtrl.1", "WENDRA.WendraCtrl.1", "DURNEL.DurnelCtrl.1",
          CBelvarctrl1::kClassId.data(), CCindralctrl1::kClassId.data(), CWendractrl1::kClassId.data(),
          CDDurnel::kClassId.data(), CPlotterxyctrl1::kClassId.data()}) {
        RegisteredClass reg;
        ASSERT_EQ(findRegisteredClass(name, reg), S_OK) << name;
        EXPECT_NE(reg.library.filename().string().find("Recording"), std::string::npos) << name;
    }
}

TEST_F(Recording, PropertiesAnswerWhatWasLastWritten) {
    EXPECT_EQ(host->graph.GetSize(), 2) << "the start value";
    host->graph.SetSize(7);
    EXPECT_EQ(host->graph.GetSize(), 7);
    host->graph.SetTextXAxis(u"время, с");
    EXPECT_EQ(host->graph.GetTextXAxis(), u"время, с");
    // Reads are logged as well as writes: a put shows as Name=value and a get as Name?, in the
    // order made, so a further getter call above would change this list.
    EXPECT_EQ(Calls("Belvar"),
              (std::vector<std::string>{"Size?", "Size=7", "Size?", "TextXAxis=\"время, с\"", "TextXAxis?"}));
}

// Size says how many values are read from the address: with Size 3 the fourth element, 99, stays
// out of the log. The samples are exact in binary, so float and double compare equal.
TEST_F(Recording, AnAddressArgumentIsLoggedWithTheValuesTheControlCopies) {
    host->graph.SetSize(3);
    const float y[] = {1.5f, -2.0f, 3.25f, 99.0f};
    host->graph.Paint(y);
    host->graph.Paint(nullptr);
    const std::vector<RecordedCall> calls = Recorded("Belvar");
    ASSERT_EQ(calls.size(), 3u);
    // Entry 0 is the SetSize put, so the two Paint calls are entries 1 and 2.
    EXPECT_EQ(calls[1].arrays[0], (std::vector<double>{1.5, -2.0, 3.25})) << "Size values, not more";
    EXPECT_EQ(calls[1].line(), "Belvar\tcall\t28\tPaint\tfloat[3]:1.5,-2,3.25\t-> 0");
    EXPECT_EQ(calls[2].line(), "Belvar\tcall\t28\tPaint\tnull\t-> 0");
}

TEST_F(Recording, TheGraphGivesBackTheBlockAndTheCoordinatesItTook) {
    Struct_belvar block;
    block.size = 300;
    block.number = 5;
    block.x_first = 1;
    block.x_end = 9;
    EXPECT_EQ(host->graph.OutWindPtr(&block), 1);
    EXPECT_EQ(host->graph.GetSize(), 300);
    EXPECT_EQ(host->graph.GetXend(), 9.0);
    auto back = std::make_unique<Struct_belvar>();
    EXPECT_EQ(host->graph.InWindPtr(back.get()), 1);
    EXPECT_EQ(back->number, 5);
    block.type_struct = 1;
    EXPECT_EQ(host->graph.OutWindPtr(&block), -1) << "a block of another version is refused";

    // The block taken above left Size at 300, while x has three elements, so Size is set to 3
    // before the address is handed over.
    host->graph.SetSize(3);
    const float x[] = {1, 2, 4};
    host->graph.AltC(x);
    const double* held = host->graph.GetPointerToXCoords();
    ASSERT_NE(held, nullptr);
    // The coordinates went in as float and are held as double, so the pointer returned is to the
    // control's own array and not to x.
    EXPECT_EQ(held[2], 4.0);
    EXPECT_EQ(host->graph.GetXfirst(), 1.0);
}

TEST_F(Recording, RefusedAndUnknownCallsAreLoggedWithTheirAnswer) {
    // Id 7 is Size, a number, and the text "many" cannot be turned into one. Id 4242 belongs to no
    // member, so the log has "?" in place of a name.
    host->graph.SetProperty(7, Variant(u"many"));
    host->graph.InvokeMethod(4242);
    const std::vector<RecordedCall> calls = Recorded("Belvar");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "Size");
    EXPECT_EQ(calls[0].kind, varnik::fakes::CallKind::Put);
    EXPECT_EQ(calls[0].hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(calls[1].name, "?");
    EXPECT_EQ(calls[1].hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_NE(calls[1].line().find("hr=0x"), std::string::npos);
    EXPECT_EQ(host->graph.GetSize(), 2) << "a refused put changes nothing";
}

TEST_F(Recording, TheLogFileHasOneLineACall) {
    const std::filesystem::path path = varnik::fakes::recordingLogPath();
    ASSERT_FALSE(path.empty());
    host->plotter.SetTitleX(u"a\tb \"c\"");
    host->plotter.SetPointCount(2);
    const float x[] = {1, 2}, y[] = {3, 4};
    host->plotter.SetXYPoints(x, y);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The last three lines are compared, so whatever the file held before does not matter. This
    // check must come first, as lines.end() - 3 needs three lines to exist.
    ASSERT_GE(lines.size(), 3u);
    const std::vector<std::string> last(lines.end() - 3, lines.end());
    // Tabs part the fields of a line, so a tab inside a text value is written as \t and a quote as
    // \". PointCount 2 gives both arrays their length.
    EXPECT_EQ(last, (std::vector<std::string>{
                        "VarnikXYPlotter\tput\t64\tTitleX\t\"a\\tb \\\"c\\\"\"",
                        "VarnikXYPlotter\tput\t19\tPointCount\t2",
                        "VarnikXYPlotter\tcall\t43\tSetPoints\tfloat[2]:1,2\tfloat[2]:3,4\t-> 0"}));
}

TEST_F(Recording, TheDirectoriesAnswerFoldersOfTheTestsOwn) {
    CDDurnel durnel;
    ASSERT_EQ(durnel.Create(host->frame, CRect(0, 0, 10, 10), 100), S_OK);
    const std::u16string results = durnel.Durnel(u"DirResult");
    EXPECT_TRUE(std::filesystem::is_directory(varnik::os::utf16ToUtf8(results)));
    // The temporary stream closes at the end of this statement, so report1.txt is on disk before
    // the next free number is asked for, which is then 2.
    std::ofstream(varnik::os::utf16ToUtf8(results) + "/report1.txt") << "x";
    EXPECT_EQ(durnel.GetNextFileInDir(results, u"report", u".txt"), u"report2.txt");
}

} // namespace
