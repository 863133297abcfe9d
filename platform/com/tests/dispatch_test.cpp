/*
 * Checks how calls by member number reach C++ objects through dispatch tables, and how events
 * reach their sinks. Two small classes supply static tables, and each test passes its own object
 * to invoke, so the tables are shared while the objects are not. Arguments are normally converted
 * to the declared kinds before a member runs; members taking them as given or raw see what the
 * caller sent. Failures are checked as result codes, and for a thrown dispatch error also through
 * the error object kept per thread. The event tests check references, cookies and the thread on
 * which callbacks run.
 */
#include "varnik/com/dispatch.h"
#include "varnik/com/errorinfo.h"
#include "varnik/com/events.h"
#include "varnik/com/typelib.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <thread>

using namespace varnik::com;

namespace {

struct Gadget {
    int32_t level = 0;
    uint8_t flag = 0;
    // Wider than the UI1 its property declares, so a put shows whether the value really passes
    // through a byte.
    int16_t flagMember = 0;
    void* buffer = nullptr;
    std::u16string label;
    uint32_t colour = 0;
    uint32_t plain = 0;
    // Raised by the change callback of Level and by Hidden, which lets tests see that a member ran
    // even when it returns nothing.
    int changes = 0;
    void onLevel() { ++changes; }

    // The table is built on the first call and then shared. It holds pointers to members, not to
    // an object, so one table serves any Gadget passed to invoke.
    static const DispatchMap& map() {
        static const DispatchMap m{
            dispProperty<Gadget>(1, "Level", &Gadget::level, &Gadget::onLevel),
            dispProperty<Gadget>(2, "Flag", &Gadget::flagMember, nullptr, VarType::UI1),
            dispProperty<Gadget>(3, "Buffer", &Gadget::buffer),
            dispProperty<Gadget>(4, "Label", &Gadget::label),
            dispMethod<Gadget>(
                5, "Add", VarType::I4, {VarType::I4, VarType::I4},
                [](Gadget&, std::span<Variant> a) { return Variant(int32_t(a[0].asInt() + a[1].asInt())); }),
            dispMethod<Gadget>(6, "Hidden", VarType::Empty, {},
                               [](Gadget& g, std::span<Variant>) {
                                   ++g.changes;
                                   return Variant();
                               }),
            dispMethod<Gadget>(7, "Throws", VarType::Empty, {},
                               [](Gadget&, std::span<Variant>) -> Variant { throw std::runtime_error("x"); }),
            dispMethod<Gadget>(8, "RunsOut", VarType::Empty, {},
                               [](Gadget&, std::span<Variant>) -> Variant { throw std::bad_alloc(); }),
            dispColor<Gadget>(9, "Colour", &Gadget::colour),
            dispProperty<Gadget>(10, "Plain", &Gadget::plain),
            dispMethod<Gadget>(11, "Paint", VarType::UI4, {VarType::I4, kOleColor},
                               [](Gadget&, std::span<Variant> a) { return a[1]; }),
            dispMethod<Gadget>(12, "Kind", VarType::I4, {kAsGiven},
                               [](Gadget&, std::span<Variant> a) {
                                   // Packs two facts into one number: the kind times two, plus one
                                   // for a reference. An odd result therefore means the argument
                                   // arrived by reference.
                                   return Variant(
                                       int32_t(static_cast<int>(a[0].type()) * 2 + (a[0].isByRef() ? 1 : 0)));
                               }),
        };
        return m;
    }
};

TEST(Dispatch, PutAndGetThroughTheTable) {
    Gadget g;
    // A raw boolean of -1 changes to I4 as -1. Had it been normalised on the way, Level would end
    // up as 1.
    Variant arg = Variant::rawBool(-1);
    ASSERT_EQ(Gadget::map().invoke(&g, 1, DISPATCH_PROPERTYPUT, {&arg, 1}, nullptr), S_OK);
    EXPECT_EQ(g.level, -1) << "raw bool arrives unnormalised";
    EXPECT_EQ(g.changes, 1);
    Variant out;
    ASSERT_EQ(Gadget::map().invoke(&g, 1, DISPATCH_PROPERTYGET, {}, &out), S_OK);
    EXPECT_TRUE(out == Variant(int32_t(-1)));
    // A member kept in 16 bits but declared as a byte converts through the byte.
    ASSERT_EQ(Gadget::map().invoke(&g, 2, DISPATCH_PROPERTYPUT, {&arg, 1}, nullptr), S_OK);
    // -1 is cut to the byte 0xFF and then widened into the 16-bit member, giving 255; skipping the
    // byte would leave -1.
    EXPECT_EQ(g.flagMember, 255);
}

// A parameter taken as given keeps its kind and its reference: the member
// decides how to read it.
TEST(Dispatch, AnArgumentTakenAsGivenKeepsKindAndReference) {
    Gadget g;
    int8_t bytes[] = {'a', 0};
    std::u16string text = u"b";
    // The cases pair a held text with a referenced one, so a conversion or a lost reference would
    // change the expected number. The referenced variables are locals that live until the loop is
    // done.
    const std::pair<Variant, int> cases[] = {
        {Variant(u"x"), int(VarType::Text) * 2},
        {Variant::byRef(VarType::Text, &text), int(VarType::Text) * 2 + 1},
        {Variant::byRef(VarType::I1, bytes), int(VarType::I1) * 2 + 1},
        {Variant(1.5), int(VarType::R8) * 2},
    };
    for (const auto& [arg, kind] : cases) {
        // invoke takes a span of variants it may change, so a const case is copied first.
        Variant a = arg, out;
        ASSERT_EQ(Gadget::map().invoke(&g, 12, DISPATCH_METHOD, {&a, 1}, &out), S_OK);
        EXPECT_EQ(out.asInt(), kind);
    }
    EXPECT_EQ(text, u"b") << "what the member did not change stays";
}

// One failing call and the code it must answer. The label names the test and is printed when the
// expectation fails.
struct ErrorCase {
    const char* label;
    DispId id;
    uint16_t flags;
    std::vector<Variant> args;
    HRESULT expected;
};

class DispatchErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DispatchErrors, AnswerTheDispCode) {
    Gadget g;
    // Copied because the parameter is const and invoke needs arguments it can modify.
    auto c = GetParam();
    Variant out;
    EXPECT_EQ(Gadget::map().invoke(&g, c.id, c.flags, c.args, &out), c.expected) << c.label;
}

// The cases cover the stages of a call: finding the member, counting arguments, converting them
// and running the body. 2^40 is a valid number but does not fit the I4 of Level, so it overflows,
// while "abc" and an integer given for an address are type mismatches. Exceptions from the body
// come back as codes, with running out of memory told apart.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatchErrors,
    ::testing::Values(
        ErrorCase{"unknown member", 99, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
        ErrorCase{"put without value", 1, DISPATCH_PROPERTYPUT, {}, DISP_E_BADPARAMCOUNT},
        ErrorCase{"get with argument", 1, DISPATCH_PROPERTYGET, {Variant(int32_t(1))}, DISP_E_BADPARAMCOUNT},
        ErrorCase{"method with too few", 5, DISPATCH_METHOD, {Variant(int32_t(1))}, DISP_E_BADPARAMCOUNT},
        ErrorCase{"text that is no number", 1, DISPATCH_PROPERTYPUT, {Variant(u"abc")}, DISP_E_TYPEMISMATCH},
        ErrorCase{
            "integer for an address", 3, DISPATCH_PROPERTYPUT, {Variant(int32_t(64))}, DISP_E_TYPEMISMATCH},
        ErrorCase{"out of range", 1, DISPATCH_PROPERTYPUT, {Variant(int64_t(1) << 40)}, DISP_E_OVERFLOW},
        ErrorCase{"a member that throws stays inside", 7, DISPATCH_METHOD, {}, DISP_E_EXCEPTION},
        ErrorCase{"a member out of memory", 8, DISPATCH_METHOD, {}, E_OUTOFMEMORY},
        ErrorCase{"method args convert",
                  5,
                  DISPATCH_METHOD,
                  {Variant(u"x"), Variant(int32_t(1))},
                  DISP_E_TYPEMISMATCH}),
    [](const auto& info) {
        // Test names may hold letters, digits and underscores, so "put without value" becomes
        // "put_without_value". Labels must still differ after this change, since names within a
        // suite have to be unique.
        std::string n;
        for (const char* p = info.param.label; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

struct ColourCase {
    const char* label;
    Variant in;
    HRESULT expected;
    // The member's value after the call. Failing cases expect 0, the initial colour, which shows
    // that a refused put writes nothing.
    uint32_t stored;
};

class OleColours : public ::testing::TestWithParam<ColourCase> {};

// Hosts pass system colours as negative I4 values; an OLE_COLOR takes them
// as their 32-bit pattern, as property and as method argument alike, while a
// plain UI4 keeps refusing them.
TEST_P(OleColours, TakeASigned32BitValueAsItsPattern) {
    const ColourCase& c = GetParam();
    Gadget g;
    Variant in = c.in;
    EXPECT_EQ(Gadget::map().invoke(&g, 9, DISPATCH_PROPERTYPUT, {&in, 1}, nullptr), c.expected) << c.label;
    EXPECT_EQ(g.colour, c.stored) << c.label;
    // Paint takes the colour as its second argument; the leading zero just fills the I4 before it.
    std::vector<Variant> args{Variant(int32_t(0)), c.in};
    Variant out;
    EXPECT_EQ(Gadget::map().invoke(&g, 11, DISPATCH_METHOD, args, &out), c.expected) << c.label;
    if (succeeded(c.expected)) {
        // Comparison needs equal kinds, so this also proves that Paint received the colour as UI4
        // and not in the kind the caller used.
        EXPECT_TRUE(out == Variant(c.stored)) << c.label;
    }
}

// The negative cases are the same 32 bits read as signed: 2^32 - 2147483643 = 2147483653, which is
// 0x80000005. One below INT32_MIN and 2^33 have no 32-bit pattern and overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, OleColours,
    ::testing::Values(ColourCase{"a system colour as I4", Variant(int32_t(0x80000005)), S_OK, 0x80000005u},
                      ColourCase{"minus one as I4", Variant(int32_t(-1)), S_OK, 0xFFFFFFFFu},
                      ColourCase{"the same colour as UI4", Variant(uint32_t(0x80000005)), S_OK, 0x80000005u},
                      ColourCase{"a plain colour as I2", Variant(int16_t(0x4000)), S_OK, 0x4000u},
                      ColourCase{"negative text", Variant(u"-2147483643"), S_OK, 0x80000005u},
                      ColourCase{"a negative double", Variant(-2147483643.0), S_OK, 0x80000005u},
                      ColourCase{"beyond 32 bits", Variant(int64_t(1) << 33), DISP_E_OVERFLOW, 0},
                      ColourCase{"below the signed range", Variant(int64_t(INT32_MIN) - 1), DISP_E_OVERFLOW,
                                 0},
                      ColourCase{"text that is no number", Variant(u"red"), DISP_E_TYPEMISMATCH, 0}),
    [](const auto& info) {
        std::string n;
        for (const char* p = info.param.label; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// The counterpart to the colour cases: -1 lies outside the range of UI4, so the same input that
// Colour accepts is an overflow here.
TEST(Dispatch, APlainUnsignedMemberStillRefusesANegativeValue) {
    Gadget g;
    Variant in(int32_t(-1));
    EXPECT_EQ(Gadget::map().invoke(&g, 10, DISPATCH_PROPERTYPUT, {&in, 1}, nullptr), DISP_E_OVERFLOW);
}

TEST(Dispatch, MethodResultAndAddress) {
    Gadget g;
    // Neither argument is an I4, yet both convert: the I2 gives 2 and the text gives 40, so Add
    // returns 42.
    std::vector<Variant> args{Variant(int16_t(2)), Variant(u"40")};
    Variant out;
    ASSERT_EQ(Gadget::map().invoke(&g, 5, DISPATCH_METHOD, args, &out), S_OK);
    EXPECT_TRUE(out == Variant(int32_t(42)));
    int big[4];
    Variant addr(static_cast<const void*>(big));
    ASSERT_EQ(Gadget::map().invoke(&g, 3, DISPATCH_PROPERTYPUT, {&addr, 1}, nullptr), S_OK);
    // The put stores the address itself; the array behind it is not copied.
    EXPECT_EQ(g.buffer, big);
}

TEST(Dispatch, NamesMatchWithoutCase) {
    DispId id = 0;
    for (const char* n : {"level", "LEVEL", "LeVeL"}) {
        ASSERT_EQ(Gadget::map().getIdOfName(n, &id), S_OK) << n;
        EXPECT_EQ(id, 1);
    }
    EXPECT_EQ(Gadget::map().getIdOfName("Levels", &id), DISP_E_UNKNOWNNAME);
    // A failed lookup overwrites the id left by the loop, so a caller cannot go on with the member
    // found before.
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

// The type library describes Level alone, while the table also answers number 6. A call depends on
// the table and does not need a description.
TEST(Dispatch, MemberMayBeAnsweredWithoutBeingDescribed) {
    TypeLibrary lib;
    lib.name = "GadgetLib";
    lib.libid = *Guid::parse("{11111111-2222-3333-4444-555555555555}");
    lib.interfaces.push_back({"_DGadget",
                              *Guid::parse("{11111111-2222-3333-4444-555555555556}"),
                              false,
                              "",
                              {{1, "Level", MemberKind::Property, "long", {}, "level"}}});
    EXPECT_EQ(lib.problem(), "");
    const auto* iface = lib.findInterface("_DGadget");
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->find(6), nullptr);
    Gadget g;
    EXPECT_EQ(Gadget::map().invoke(&g, 6, DISPATCH_METHOD, {}, nullptr), S_OK);
    EXPECT_EQ(g.changes, 1);
}

// A method with trailing optional parameters, and an indexed property that
// reads its own arguments: Cell(i) reads, Cell(i, value) writes.
struct Sheetlet {
    int32_t cells[4] = {};
    static const DispatchMap& map() {
        // Built in a lambda because the optional count and the raw handler are set on the members
        // after they are made, before the static table is fixed.
        static const DispatchMap m = [] {
            DispatchMember save =
                dispMethod<Sheetlet>(1, "Save", VarType::I4, {VarType::Text, VarType::I4, VarType::I4},
                                     [](Sheetlet&, std::span<Variant> a) {
                                         // Each argument gets its own decimal place: text length
                                         // in the hundreds, then the two integers. A missing one
                                         // shows as 9, so "ab" alone gives 200 + 90 + 9 = 299.
                                         return Variant(int32_t(a[0].asText().size() * 100 +
                                                                (a[1].isEmpty() ? 9 : a[1].asInt()) * 10 +
                                                                (a[2].isEmpty() ? 9 : a[2].asInt())));
                                     });
            // Counts from the end of the parameter list: the text stays required, and calls with
            // one, two or three arguments are accepted.
            save.optionalParams = 2;
            DispatchMember cell;
            cell.id = 2;
            cell.name = "Cell";
            // A raw handler gets the arguments unconverted along with the call flags, so it must
            // check the count and convert for itself. In return one member can serve both reading
            // and writing with different numbers of arguments.
            cell.raw = [](void* self, uint16_t flags, std::span<Variant> a, Variant& out) -> HRESULT {
                auto* s = static_cast<Sheetlet*>(self);
                const bool put = flags & DISPATCH_PROPERTYPUT;
                if (a.size() != (put ? 2u : 1u)) return DISP_E_BADPARAMCOUNT;
                Variant index;
                if (failed(a[0].changeType(VarType::I4, index))) return DISP_E_TYPEMISMATCH;
                // The check comes before the array is touched. Throwing, unlike returning a code,
                // lets the caller find a source and a description in the error object.
                if (index.asInt() < 0 || index.asInt() > 3)
                    throw DispatchError("Sheetlet", "no cell " + std::to_string(index.asInt()),
                                        DISP_E_BADINDEX);
                if (!put) {
                    out = Variant(s->cells[index.asInt()]);
                    return S_OK;
                }
                // Converts the new value to the type of the cell and stores it; a failed
                // conversion becomes the result of the call.
                return fromVariant(a[1], s->cells[index.asInt()]);
            };
            return DispatchMap{save, cell};
        }();
        return m;
    }
};

TEST(Dispatch, OptionalParametersArriveEmptyWhenLeftOut) {
    Sheetlet s;
    // The third case also shows conversion of optional arguments: text "5" and an I2 of 1 give 200
    // + 50 + 1 = 251. None and four arguments fall outside the accepted counts, and "x" fails
    // because a supplied optional argument must still convert.
    const struct {
        std::vector<Variant> args;
        HRESULT want;
        int32_t result;
    } cases[] = {
        {{Variant(u"ab")}, S_OK, 299},
        {{Variant(u"ab"), Variant(int32_t(5))}, S_OK, 259},
        {{Variant(u"ab"), Variant(u"5"), Variant(int16_t(1))}, S_OK, 251},
        {{}, DISP_E_BADPARAMCOUNT, 0},
        {{Variant(u"a"), Variant(int32_t(1)), Variant(int32_t(1)), Variant(int32_t(1))},
         DISP_E_BADPARAMCOUNT,
         0},
        {{Variant(u"a"), Variant(u"x")}, DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        std::vector<Variant> args = c.args;
        Variant out;
        ASSERT_EQ(Sheetlet::map().invoke(&s, 1, DISPATCH_METHOD, args, &out), c.want) << args.size();
        if (succeeded(c.want)) {
            EXPECT_TRUE(out == Variant(c.result)) << out.toDisplay();
        }
    }
}

TEST(Dispatch, AnIndexedPropertyReadsItsOwnArgumentsAndFailsWithAnErrorObject) {
    Sheetlet s;
    // The index comes first and the value last. The text "17" is stored as the integer 17, which
    // the read below returns as I4.
    std::vector<Variant> put{Variant(int32_t(2)), Variant(u"17")};
    ASSERT_EQ(Sheetlet::map().invoke(&s, 2, DISPATCH_PROPERTYPUT, put, nullptr), S_OK);
    std::vector<Variant> get{Variant(int16_t(2))};
    Variant out;
    ASSERT_EQ(Sheetlet::map().invoke(&s, 2, DISPATCH_PROPERTYGET, get, &out), S_OK);
    EXPECT_TRUE(out == Variant(int32_t(17)));

    std::vector<Variant> bad{Variant(int32_t(7))};
    // invoke answers the general exception code; the specific DISP_E_BADINDEX travels in the error
    // object and is checked further down.
    ASSERT_EQ(Sheetlet::map().invoke(&s, 2, DISPATCH_PROPERTYGET, bad, &out), DISP_E_EXCEPTION);
    // The error object belongs to the thread that made the call.
    std::thread([] {
        ErrorInfo other;
        // Asked before this thread reads its own error, so the other thread's S_FALSE cannot be
        // due to the error having been fetched already.
        EXPECT_EQ(getErrorInfo(other), S_FALSE);
    }).join();
    ErrorInfo info;
    ASSERT_EQ(getErrorInfo(info), S_OK);
    EXPECT_EQ(info.description, "no cell 7");
    EXPECT_EQ(info.source, "Sheetlet");
    EXPECT_EQ(info.code, DISP_E_BADINDEX);

    // A plain failure leaves no error object behind, even after one that did.
    ASSERT_EQ(Sheetlet::map().invoke(&s, 2, DISPATCH_PROPERTYGET, bad, &out), DISP_E_EXCEPTION);
    EXPECT_EQ(Sheetlet::map().invoke(&s, 99, DISPATCH_PROPERTYGET, {}, &out), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(getErrorInfo(info), S_FALSE);
}

// A sink that records what it was told.
struct RecordingSink final : IDispatch {
    std::vector<std::pair<DispId, std::vector<Variant>>> seen;
    // Counts references without deleting at zero, since the sinks are locals of the tests. A
    // balanced advise and unadvise bring it back to 0.
    uint32_t refs = 0;
    HRESULT queryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    uint32_t addRef() override { return ++refs; }
    uint32_t release() override { return --refs; }
    HRESULT invoke(DispId id, uint16_t, std::span<Variant> args, Variant*) override {
        // The arguments are copied because the span merely views storage of the caller, which need
        // not outlive the call.
        seen.emplace_back(id, std::vector<Variant>(args.begin(), args.end()));
        return S_OK;
    }
    HRESULT getIdOfName(std::string_view, DispId*) override { return DISP_E_UNKNOWNNAME; }
    const TypeLibrary* typeLibrary() override { return nullptr; }
};

TEST(Events, AdviseFireUnadvise) {
    RecordingSink a, b; // outlive the point, which releases what it still holds
    ConnectionPoint cp;
    uint32_t ca = 0, cb = 0;
    ASSERT_EQ(cp.advise(&a, &ca), S_OK);
    ASSERT_EQ(cp.advise(&b, &cb), S_OK);
    EXPECT_NE(ca, cb);
    cp.fire(1, {Variant(1.5f)});
    // Removing the first sink between two events separates the records: a must have seen one event
    // and b both.
    ASSERT_EQ(cp.unadvise(ca), S_OK);
    EXPECT_NE(cp.unadvise(ca), S_OK) << "a cookie works once";
    cp.fire(2, {});
    ASSERT_EQ(a.seen.size(), 1u);
    EXPECT_TRUE(a.seen[0].second[0] == Variant(1.5f));
    ASSERT_EQ(b.seen.size(), 2u);
    EXPECT_EQ(b.seen[1].first, 2);
    // The reference taken by advise is given back at unadvise, not held until the connection point
    // goes away.
    EXPECT_EQ(a.refs, 0u);
}

#ifndef NDEBUG
// Built only without NDEBUG, as the report it looks for is a debug feature. The same event source
// is fired from a worker and then from the test's own thread, and only the first may write to
// stderr.
TEST(Events, DebugBuildsReportAFireFromAnotherThread) {
    RecordingSink s; // outlives the point, which releases it
    ConnectionPoint cp;
    uint32_t c = 0;
    cp.advise(&s, &c);
    ::testing::internal::CaptureStderr();
    // Joined before the captured text is read, so the whole report has been written by then.
    std::thread([&] { cp.fire(7, {}); }).join();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("event 7 fired outside the UI thread"), std::string::npos) << err;
    ::testing::internal::CaptureStderr();
    cp.fire(8, {});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
#endif

TEST(Events, PostFromAWorkerRunsOnTheUiThread) {
    std::thread::id ran;
    // The worker merely queues the inner function; joining it first ensures the entry is there
    // when runPosted looks. The result 1 is the number of functions run, and the recorded id shows
    // that the draining thread, not the posting one, ran it.
    std::thread worker([&] { postToUiThread([&] { ran = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_EQ(runPosted(), 1);
    EXPECT_EQ(ran, std::this_thread::get_id());
}

} // namespace
