// The workbook component driven by dispatch as the statistics report drives
// it: registered, created by ProgID, its two settings off, a workbook added,
// its first worksheet's one-cell ranges given widths, values and centring,
// saved as an Open XML workbook and quit; and what it refuses, with the
// error object's description.
#include "varnik/com/errorinfo.h"
#include "varnik/com/instance.h"
#include "varnik/os/settings.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace varnik::com;
namespace fs = std::filesystem;

namespace {

// Dispatch ids of the component (README.md).
enum : DispId {
    kValue = 6,
    kAddress = 236,
    kCells = 238,
    kColumnWidth = 242,
    kItem = 170,
    kHorizontal = 136,
    kVertical = 137,
    kVisible = 558,
    kDisplayAlerts = 343,
    kWorkbooks = 572,
    kAdd = 181,
    kCount = 118,
    kWorksheets = 494,
    kRange = 197,
    kSaveAs = 284,
    kClose = 277,
    kSaved = 298,
    kFullName = 289,
    kQuit = 302,
    kName = 110,
};
constexpr int32_t xlCenter = -4108;
// Most refusals carry this code inside the error object; invoke itself then answers
// DISP_E_EXCEPTION.
constexpr HRESULT kCallFailed = hr(0x800A03EC);

// Loaded once for the whole run and never closed, so the component's state carries over from test
// to test. A failed load leaves null, which the tests check before they use an export.
void* library() {
    static void* h = dlopen(VARNIK_EXCEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return h;
}

// Calls an export by name. The exports used here all take no arguments and return an HRESULT, so
// one function type serves for each. A missing export gives E_FAIL, which fails the caller's S_OK
// check.
HRESULT exported(const char* name) {
    auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(library(), name));
    return fn ? fn() : E_FAIL;
}

// An object reference released at the end of its scope.
class Ref {
public:
    Ref() = default;
    // Takes over the reference the caller holds, without adding one.
    explicit Ref(IDispatch* d) : d_(d) {}
    Ref(Ref&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
    // Swapping hands the old reference to the source, which releases it when it dies. For a
    // temporary that is the end of the statement, so `app = Ref()` lets go of the object at once.
    Ref& operator=(Ref&& o) noexcept {
        std::swap(d_, o.d_);
        return *this;
    }
    ~Ref() {
        if (d_) d_->release();
    }
    IDispatch* get() const { return d_; }
    // For calls that store a new reference here. Use it on an empty Ref only: a pointer already
    // held would be overwritten without being released.
    IDispatch** out() { return &d_; }
    explicit operator bool() const { return d_; }

    // Gives back the raw result, for tests that expect a refusal. get, put, call and object expect
    // S_OK instead and record a failure if it is anything else. The Ref must not be empty.
    HRESULT invoke(DispId id, uint16_t flags, std::vector<Variant> args, Variant* out = nullptr) const {
        return d_->invoke(id, flags, args, out);
    }
    // The check does not stop the test, because a function that returns a value cannot use ASSERT;
    // after a failure the caller gets an empty variant.
    Variant get(DispId id, std::vector<Variant> args = {}) const {
        Variant out;
        EXPECT_EQ(invoke(id, DISPATCH_PROPERTYGET, std::move(args), &out), S_OK) << "get " << id;
        return out;
    }
    void put(DispId id, std::vector<Variant> args) const {
        EXPECT_EQ(invoke(id, DISPATCH_PROPERTYPUT, std::move(args)), S_OK) << "put " << id;
    }
    Variant call(DispId id, std::vector<Variant> args = {}) const {
        Variant out;
        EXPECT_EQ(invoke(id, DISPATCH_METHOD, std::move(args), &out), S_OK) << "call " << id;
        return out;
    }
    // The object a call answered.
    Ref object(DispId id, std::vector<Variant> args = {}, uint16_t flags = DISPATCH_PROPERTYGET) const {
        Variant out;
        EXPECT_EQ(invoke(id, flags, std::move(args), &out), S_OK) << "object " << id;
        if (out.type() != VarType::Object || !out.asObject()) return Ref();
        IDispatch* d = nullptr;
        // queryInterface adds a reference of its own, so the one that came with the variant is
        // released by hand below. The returned Ref then holds exactly one, which the leak check in
        // TearDown depends on.
        EXPECT_EQ(out.asObject()->queryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
        out.asObject()->release();
        return Ref(d);
    }

private:
    IDispatch* d_ = nullptr;
};

// The error object of the call that just failed.
ErrorInfo takenError() {
    // Call this straight after the failed invoke, before another call can change the error object.
    ErrorInfo info;
    EXPECT_EQ(getErrorInfo(info), S_OK) << "the failed call left no error object";
    return info;
}

// Reads in binary so that bytes compare exactly; a file that cannot be opened gives an empty
// string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ExcelAutomation : public ::testing::Test {
protected:
    // The order matters: the ProgID can be looked up only once the library has registered itself.
    // Registering for each test also makes a test independent of one that unregistered the
    // component. VARNIK_DATA_DIR must be set in the environment. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        ASSERT_NE(library(), nullptr) << dlerror();
        ASSERT_EQ(exported("DllRegisterServer"), S_OK);
        ASSERT_EQ(createInstance("Excel.Application", app.out()), S_OK);
        dir = fs::path(std::getenv("VARNIK_DATA_DIR")) / "reports";
        fs::create_directories(dir);
    }
    // Runs after the test body, whose own references are gone by then, so the two members are the
    // last ones left to release before the library is asked whether it can unload.
    void TearDown() override {
        // Every object the test made is gone once the test let go of them.
        book = Ref();
        app = Ref();
        EXPECT_EQ(exported("DllCanUnloadNow"), S_OK) << "an object was leaked";
    }
    // A workbook added as the report adds it, and its first worksheet.
    Ref firstSheet(bool alertsOff = true) {
        // With alerts on, saving over an existing file is refused, so most tests turn them off as
        // the report does.
        if (alertsOff) {
            app.put(kVisible, {Variant::fromBool(false)});
            app.put(kDisplayAlerts, {Variant::fromBool(false)});
        }
        // The book is kept in the member because tests save and close it later; the collection
        // objects on the way are temporaries, released when the statement ends. Add is a method,
        // hence the explicit flag.
        book = app.object(kWorkbooks).object(kAdd, {}, DISPATCH_METHOD);
        return book.object(kWorksheets).object(kItem, {Variant(int32_t(1))});
    }
    Ref app, book;
    fs::path dir;
};

// The descriptions are the user's to read: they come in the interface
// language. (First in the file: the component picks its language on its
// first text, once per process.)
TEST(ExcelAutomationLanguage, DescriptionsComeInTheInterfaceLanguage) {
    varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey, "Language", "en-US");
    ASSERT_NE(library(), nullptr) << dlerror();
    ASSERT_EQ(exported("DllRegisterServer"), S_OK);
    // There is no fixture here, so no leak check follows; the references go at the end of the
    // test, the sheet before the application.
    Ref app;
    ASSERT_EQ(createInstance("Excel.Application", app.out()), S_OK);
    Ref sheet = app.object(kWorkbooks)
                    .object(kAdd, {}, DISPATCH_METHOD)
                    .object(kWorksheets)
                    .object(kItem, {Variant(int32_t(1))});
    // One name of each kind of refusal: "[1" is malformed, while XFE1 is well formed but one
    // column past XFD.
    const struct {
        const char* name;
        const char* description;
    } cases[] = {
        {"[1", "The name «[1» is not a reference to a cell or a range"},
        {"XFE1", "The reference «XFE1» lies beyond the sheet: columns A to XFD, rows 1 to 1048576"},
    };
    for (const auto& c : cases) {
        Variant out;
        ASSERT_EQ(sheet.invoke(kRange, DISPATCH_PROPERTYGET, {Variant::text(c.name)}, &out),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(takenError().description, c.description);
    }
}

TEST_F(ExcelAutomation, TheReportsStepsFillAndSaveAWorkbook) {
    // Read before firstSheet changes the settings, so these are the values a new application
    // starts with.
    EXPECT_TRUE(app.get(kVisible) == Variant::fromBool(false));
    EXPECT_TRUE(app.get(kDisplayAlerts) == Variant::fromBool(true)) << "alerts start on";
    Ref sheet = firstSheet();
    EXPECT_TRUE(app.get(kDisplayAlerts) == Variant::fromBool(false));
    ASSERT_TRUE(sheet);

    // Name, text; what a read gives back (numbers for texts that read as one).
    const struct {
        const char* name;
        const char* text;
        Variant stored;
    } cells[] = {
        {"A1", "", Variant()},
        {"B1", "X", Variant::text("X")},
        {"C1", "Y1", Variant::text("Y1")},
        {"A4", "Mean (µV)", Variant::text("Mean (µV)")},
        {"B4", "1.500000", Variant(1.5)},
        {"C4", "-0.250000", Variant(-0.25)},
        {"Z5", "3.000000", Variant(3.0)},
        {"AA5", "12", Variant(12.0)},
        {"AB6", "1e3", Variant(1000.0)},
    };
    for (const auto& c : cells) {
        Ref range = sheet.object(kRange, {Variant::text(c.name)});
        ASSERT_TRUE(range) << c.name;
        // The width is the text's length in bytes plus 10. "Mean (µV)" has 9 characters but 10
        // bytes in UTF-8, so column A ends at 20.
        range.put(kColumnWidth, {Variant(int32_t(std::string(c.text).size() + 10))});
        // Item(1, 1) counts from the range's own corner, so it is the named cell itself. In a
        // property put the indexes come first and the new value last.
        range.object(kCells).put(kItem, {Variant(int32_t(1)), Variant(int32_t(1)), Variant::text(c.text)});
        range.put(kHorizontal, {Variant(xlCenter)});
        range.put(kVertical, {Variant(xlCenter)});
    }
    // A column keeps the width its last cell gave it.
    std::map<std::string, double> widths;
    // Built in the same order as the puts, so a later cell overwrites an earlier one. B1 sets 11
    // (1 + 10) and B4 then sets 18 (8 + 10), so both B cells must read 18. The key is the name up
    // to its first digit: "AA5" gives "AA".
    for (const auto& c : cells)
        widths[std::string(c.name).substr(0, std::string(c.name).find_first_of("0123456789"))] =
            double(std::string(c.text).size() + 10);
    for (const auto& c : cells) {
        Ref range = sheet.object(kRange, {Variant::text(c.name)});
        EXPECT_TRUE(range.get(kValue) == c.stored) << c.name << ": " << range.get(kValue).toDisplay();
        const std::string column =
            std::string(c.name).substr(0, std::string(c.name).find_first_of("0123456789"));
        EXPECT_TRUE(range.get(kColumnWidth) == Variant(widths[column])) << c.name;
        EXPECT_TRUE(range.get(kHorizontal) == Variant(xlCenter)) << c.name;
        EXPECT_TRUE(range.get(kVertical) == Variant(xlCenter)) << c.name;
    }
    // A cell that was never written reads as empty, with the default width and alignment.
    Ref untouched = sheet.object(kRange, {Variant::text("D9")});
    EXPECT_TRUE(untouched.get(kValue) == Variant());
    EXPECT_TRUE(untouched.get(kColumnWidth) == Variant(8.43));
    EXPECT_TRUE(untouched.get(kHorizontal) == Variant(int32_t(1))) << "general";
    // B4 and C4 hold different values but share an alignment, so the range has one. D4 was never
    // touched and is still general, which makes B4:D4 mixed.
    EXPECT_TRUE(sheet.object(kRange, {Variant::text("B4:C4")}).get(kHorizontal) == Variant(xlCenter));
    EXPECT_TRUE(sheet.object(kRange, {Variant::text("B4:D4")}).get(kHorizontal) == Variant::null())
        << "a range of mixed alignments has none";

    EXPECT_TRUE(book.get(kSaved) == Variant::fromBool(false));
    const fs::path file = dir / "Report1.xlsx";
    // An old file is put in place first, so the save has to replace it; with alerts off that is
    // allowed.
    std::ofstream(file) << "the old report";
    book.call(kSaveAs, {Variant::text(file.string()), Variant(int32_t(51))});
    const std::string bytes = slurp(file);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), "PK") << "an Open XML workbook is a zip archive";
    EXPECT_TRUE(book.get(kSaved) == Variant::fromBool(true));
    EXPECT_TRUE(book.get(kFullName) == Variant::text(file.string()));
    // Checks everything in the folder, so nothing but the report may be in it when this test runs.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "Report1.xlsx") << "no temporary file stays behind";

    // An object asked for without a place to receive it is not leaked
    // (the fixture's tear-down finds every object gone).
    EXPECT_EQ(app.invoke(kWorkbooks, DISPATCH_PROPERTYGET, {}), S_OK);
    app.put(kDisplayAlerts, {Variant::fromBool(false)});
    // The references to the application, book and sheet are still held after Quit. Calls through
    // them must be refused with an error object rather than reach closed books.
    app.call(kQuit);
    Variant out;
    EXPECT_EQ(book.invoke(kSaved, DISPATCH_PROPERTYGET, {}, &out), DISP_E_EXCEPTION)
        << "its books are closed";
    EXPECT_FALSE(takenError().description.empty());
    EXPECT_EQ(sheet.invoke(kRange, DISPATCH_PROPERTYGET, {Variant::text("A1")}, &out), DISP_E_EXCEPTION);
    EXPECT_EQ(app.invoke(kWorkbooks, DISPATCH_PROPERTYGET, {}, &out), DISP_E_EXCEPTION);
    EXPECT_EQ(slurp(file), bytes) << "quitting leaves the saved file";
}

// A text is stored as typing it would store it: a number when the whole of
// it reads as one.
TEST_F(ExcelAutomation, ValuesAreStoredAsTypingWouldStoreThem) {
    // The sheet's reference is a temporary that ends with this statement; the range must go on
    // working without it.
    Ref cell = firstSheet().object(kRange, {Variant::text("C3")});
    // "1,5" stays a text because only a point is a decimal mark, "0x10" because reading stops at
    // the x, and "1e999" because it overflows a double. Integers and floats come back as doubles;
    // 0.5 is exact in both widths, so plain equality holds.
    const struct {
        Variant put;
        Variant stored;
    } cases[] = {
        {Variant::text("42"), Variant(42.0)},
        {Variant::text(" 42 "), Variant(42.0)},
        {Variant::text("+7"), Variant(7.0)},
        {Variant::text("-.5"), Variant(-0.5)},
        {Variant::text("2.5E-3"), Variant(0.0025)},
        {Variant::text("0.000000"), Variant(0.0)},
        {Variant::text("1,5"), Variant::text("1,5")},
        {Variant::text("12abc"), Variant::text("12abc")},
        {Variant::text("--1"), Variant::text("--1")},
        {Variant::text("inf"), Variant::text("inf")},
        {Variant::text("nan"), Variant::text("nan")},
        {Variant::text("1e999"), Variant::text("1e999")},
        {Variant::text("0x10"), Variant::text("0x10")},
        {Variant::text("."), Variant::text(".")},
        {Variant::text(""), Variant()},
        {Variant(int32_t(5)), Variant(5.0)},
        {Variant(float(0.5)), Variant(0.5)},
        {Variant::fromBool(true), Variant::fromBool(true)},
        {Variant::date(45000.5), Variant::date(45000.5)},
        {Variant(), Variant()},
    };
    // The cases share one cell, so each put must replace what the last one left: the empty text,
    // for example, has to clear the "." stored before it.
    for (const auto& c : cases) {
        cell.put(kValue, {c.put});
        EXPECT_TRUE(cell.get(kValue) == c.stored)
            << c.put.toDisplay() << " → " << cell.get(kValue).toDisplay();
    }
}

// Range(name) takes A1-style names of the sheet's columns A to XFD and rows
// 1 to 1048576; any other name fails with an error object that names it and
// says which way it is wrong.
TEST_F(ExcelAutomation, RangeNamesAndTheirRefusals) {
    Ref sheet = firstSheet();
    // Lower case and dollar signs are accepted, and C3:A1 is put in order as $A$1:$C$3. A leading
    // zero, as in A01, is malformed. A99999999999 is too large for 32 bits but must still count as
    // beyond the sheet, not as malformed. In A1:XFE2 one bad corner refuses the whole range.
    const struct {
        const char* name;
        const char* address; // null: refused
        bool beyondSheet;
    } cases[] = {
        {"A1", "$A$1", false},         {"b7", "$B$7", false},           {"$Z$9", "$Z$9", false},
        {"AA1", "$AA$1", false},       {"AZ10", "$AZ$10", false},       {"XFD1048576", "$XFD$1048576", false},
        {"C3:A1", "$A$1:$C$3", false}, {"[1", nullptr, false},          {"A0", nullptr, false},
        {"A01", nullptr, false},       {"A", nullptr, false},           {"17", nullptr, false},
        {"1A", nullptr, false},        {"A1:", nullptr, false},         {" A1", nullptr, false},
        {"", nullptr, false},          {"XFE1", nullptr, true},         {"AAAA1", nullptr, true},
        {"A1048577", nullptr, true},   {"A99999999999", nullptr, true}, {"A1:XFE2", nullptr, true},
    };
    for (const auto& c : cases) {
        Variant out;
        const HRESULT h = sheet.invoke(kRange, DISPATCH_PROPERTYGET, {Variant::text(c.name)}, &out);
        if (c.address) {
            ASSERT_EQ(h, S_OK) << c.name;
            // The Ref takes over the reference that came in the variant, so it is not released
            // separately.
            Ref range(static_cast<IDispatch*>(out.asObject()));
            EXPECT_TRUE(range.get(kAddress) == Variant::text(c.address)) << c.name;
            continue;
        }
        ASSERT_EQ(h, DISP_E_EXCEPTION) << c.name;
        const ErrorInfo info = takenError();
        EXPECT_EQ(info.source, "Excel.Application");
        EXPECT_EQ(info.code, kCallFailed);
        // The description must quote the whole name as it was given, even when just one corner of
        // a range is wrong.
        EXPECT_NE(info.description.find(std::string("«") + c.name + "»"), std::string::npos)
            << info.description;
        // Checks both ways: the sheet's limits, recognised by "XFD", must appear for a name beyond
        // the sheet and must be absent for a malformed one. No refused name contains "XFD" itself,
        // so the quoted name cannot upset the check.
        EXPECT_EQ(info.description.find("XFD") != std::string::npos, c.beyondSheet) << info.description;
    }
    // Two corners make the range they span; Cells(row, column) counts from A1.
    Ref span = sheet.object(kRange, {Variant::text("B2"), Variant::text("D5")});
    EXPECT_TRUE(span.get(kAddress) == Variant::text("$B$2:$D$5"));
    // Three columns, B to D, by four rows, 2 to 5.
    EXPECT_TRUE(span.get(kCount) == Variant(int32_t(12)));
    // Indexes count from the range's corner B2: its second row is 3 and its third column is D.
    EXPECT_TRUE(span.object(kItem, {Variant(int32_t(2)), Variant(int32_t(3))}).get(kAddress) ==
                Variant::text("$D$3"));
    // The range is three columns wide, so items 1 to 3 fill row 2 and item 4 starts row 3 at B.
    EXPECT_TRUE(span.object(kItem, {Variant(int32_t(4))}).get(kAddress) == Variant::text("$B$3"))
        << "a single index runs along the rows";
    // Column 27 is the first one past Z, which is AA.
    EXPECT_TRUE(sheet.object(kCells, {Variant(int32_t(5)), Variant(int32_t(27))}).get(kAddress) ==
                Variant::text("$AA$5"));
}

// Each refusal answers DISP_E_EXCEPTION with an error object, and changes
// nothing.
TEST_F(ExcelAutomation, RefusalsLeaveAnErrorObjectAndChangeNothing) {
    Ref sheet = firstSheet();
    Ref a1 = sheet.object(kRange, {Variant::text("A1")});
    a1.put(kValue, {Variant::text("kept")});
    // The whole sheet has 1048576 × 16384 cells, far above kMaxCellsPerCall (1048576), so a value
    // put to it must be refused before anything is stored.
    Ref all = sheet.object(kCells);
    Ref row = sheet.object(kRange, {Variant::text("A1:B1")});
    // Gives the workbook a Sheet2, whose renaming to "SHEET1" must clash with Sheet1 although the
    // case differs.
    Ref second = book.object(kWorksheets).object(kAdd, {}, DISPATCH_METHOD);
    const fs::path nowhere = dir / "no-such-folder" / "r.xlsx";
    // A null target stands for the book. `code` is the one expected in the error object, not the
    // result of invoke. Several cases sit one step past a limit: width 256 against 255, 32768
    // characters of text against 32767.
    const struct {
        const char* what;
        const Ref* target;
        DispId id;
        uint16_t flags;
        std::vector<Variant> args;
        HRESULT code;
    } cases[] = {
        {"width past 255", &a1, kColumnWidth, DISPATCH_PROPERTYPUT, {Variant(256.0)}, kCallFailed},
        {"negative width", &a1, kColumnWidth, DISPATCH_PROPERTYPUT, {Variant(-1.0)}, kCallFailed},
        {"no alignment", &a1, kHorizontal, DISPATCH_PROPERTYPUT, {Variant(int32_t(99))}, kCallFailed},
        {"top is no horizontal alignment",
         &a1,
         kHorizontal,
         DISPATCH_PROPERTYPUT,
         {Variant(int32_t(-4160))},
         kCallFailed},
        {"a value for the whole sheet",
         &all,
         kValue,
         DISPATCH_PROPERTYPUT,
         {Variant::text("x")},
         kCallFailed},
        {"one value of many cells", &row, kValue, DISPATCH_PROPERTYGET, {}, kCallFailed},
        {"a text too long",
         &a1,
         kValue,
         DISPATCH_PROPERTYPUT,
         {Variant(std::u16string(32768, u'x'))},
         DISP_E_TYPEMISMATCH},
        {"an object as a value",
         &a1,
         kValue,
         DISPATCH_PROPERTYPUT,
         {Variant::object(a1.get())},
         DISP_E_TYPEMISMATCH},
        {"a cell above the sheet",
         &a1,
         kItem,
         DISPATCH_PROPERTYGET,
         {Variant(int32_t(0)), Variant(int32_t(1))},
         DISP_E_BADINDEX},
        {"an empty sheet name", &sheet, kName, DISPATCH_PROPERTYPUT, {Variant::text("")}, kCallFailed},
        {"a sheet name with a slash",
         &sheet,
         kName,
         DISPATCH_PROPERTYPUT,
         {Variant::text("a/b")},
         kCallFailed},
        {"a sheet name of 32 characters",
         &sheet,
         kName,
         DISPATCH_PROPERTYPUT,
         {Variant::text(std::string(32, 's'))},
         kCallFailed},
        {"the other sheet's name",
         &second,
         kName,
         DISPATCH_PROPERTYPUT,
         {Variant::text("SHEET1")},
         kCallFailed},
        {"a sheet that is not there",
         nullptr,
         kWorksheets,
         DISPATCH_PROPERTYGET,
         {Variant(int32_t(3))},
         DISP_E_BADINDEX},
        {"another file format",
         nullptr,
         kSaveAs,
         DISPATCH_METHOD,
         {Variant::text((dir / "r.xls").string()), Variant(int32_t(56))},
         kCallFailed},
        {"a password",
         nullptr,
         kSaveAs,
         DISPATCH_METHOD,
         {Variant::text((dir / "r.xlsx").string()), Variant(int32_t(51)), Variant::text("secret")},
         kCallFailed},
        {"a folder that does not exist",
         nullptr,
         kSaveAs,
         DISPATCH_METHOD,
         {Variant::text(nowhere.string())},
         kCallFailed},
        {"a folder as the file",
         nullptr,
         kSaveAs,
         DISPATCH_METHOD,
         {Variant::text(dir.string())},
         kCallFailed},
    };
    for (const auto& c : cases) {
        const Ref& target = c.target ? *c.target : book;
        Variant out;
        ASSERT_EQ(target.invoke(c.id, c.flags, c.args, &out), DISP_E_EXCEPTION) << c.what;
        // The error is read on every pass, so each case is judged by its own error object.
        const ErrorInfo info = takenError();
        EXPECT_EQ(info.code, c.code) << c.what;
        EXPECT_FALSE(info.description.empty()) << c.what;
        // The saves with a path alone are those that fail on the file system, and their
        // description must name that path.
        if (c.id == kSaveAs && c.args.size() == 1) {
            EXPECT_NE(info.description.find(c.args[0].asUtf8()), std::string::npos) << info.description;
        }
    }
    // The same cell and sheets were the targets of the refused calls, so a change that slipped
    // through would show here.
    EXPECT_TRUE(a1.get(kValue) == Variant::text("kept"));
    EXPECT_TRUE(a1.get(kColumnWidth) == Variant(8.43));
    EXPECT_TRUE(a1.get(kHorizontal) == Variant(int32_t(1)));
    EXPECT_TRUE(sheet.get(kName) == Variant::text("Sheet1"));
    EXPECT_TRUE(second.get(kName) == Variant::text("Sheet2"));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(fs::exists(dir / "r.xls"));
    EXPECT_FALSE(fs::exists(dir / "r.xlsx"));
    // The wrong number or kind of arguments answers its code alone.
    Variant out;
    // These two calls return their code directly, unlike the cases above, where a type mismatch
    // sits inside the error object of a DISP_E_EXCEPTION. The S_FALSE below confirms that no error
    // object was left.
    EXPECT_EQ(sheet.invoke(kRange, DISPATCH_PROPERTYGET, {}, &out), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(a1.invoke(kColumnWidth, DISPATCH_PROPERTYPUT, {Variant::text("wide")}), DISP_E_TYPEMISMATCH);
    ErrorInfo none;
    EXPECT_EQ(getErrorInfo(none), S_FALSE);
}

// With alerts on the spreadsheet would ask before replacing a file; with
// nobody to answer, the old file stays and the call says why.
TEST_F(ExcelAutomation, AlertsOnKeepAnExistingFile) {
    // Passing false skips the settings, and a new application starts with alerts on.
    Ref sheet = firstSheet(false);
    sheet.object(kRange, {Variant::text("A1")}).put(kValue, {Variant::text("new")});
    const fs::path file = dir / "Report2.xlsx";
    std::ofstream(file) << "the old report";
    Variant out;
    ASSERT_EQ(
        book.invoke(kSaveAs, DISPATCH_METHOD, {Variant::text(file.string()), Variant(int32_t(51))}, &out),
        DISP_E_EXCEPTION);
    EXPECT_NE(takenError().description.find(file.string()), std::string::npos);
    EXPECT_EQ(slurp(file), "the old report");
    // The refused save must leave the book usable: the same book is saved again to the same path,
    // this time with replacing allowed.
    app.put(kDisplayAlerts, {Variant::fromBool(false)});
    book.call(kSaveAs, {Variant::text(file.string())});
    EXPECT_EQ(slurp(file).substr(0, 2), "PK") << "the format defaults to the Open XML workbook";
    book.call(kClose);
    // A closed book leaves the collection, while the application itself goes on answering.
    EXPECT_TRUE(app.object(kWorkbooks).get(kCount) == Variant(int32_t(0)));
}

// Unregistered, the component cannot be created, so the report falls back
// to its text form; registered again, it can.
TEST_F(ExcelAutomation, UnregisteredTheComponentIsNotFound) {
    // The fixture's application object stays alive throughout; unregistering affects the lookup of
    // the class, not objects already made.
    ASSERT_EQ(exported("DllUnregisterServer"), S_OK);
    Guid clsid;
    EXPECT_EQ(classIdFromProgId("Excel.Application", &clsid), REGDB_E_CLASSNOTREG);
    Ref none;
    EXPECT_EQ(createInstance("Excel.Application", none.out()), REGDB_E_CLASSNOTREG);
    // A failed creation must leave the pointer null, or the Ref would release something it never
    // received.
    EXPECT_FALSE(none);
    ASSERT_EQ(exported("DllRegisterServer"), S_OK);
    ASSERT_EQ(classIdFromProgId("Excel.Application", &clsid), S_OK);
    Ref again;
    // createInstance also takes the class id as a string, so this creates the object without going
    // through the ProgID.
    EXPECT_EQ(createInstance(clsid.toString(), again.out()), S_OK);
}

} // namespace
