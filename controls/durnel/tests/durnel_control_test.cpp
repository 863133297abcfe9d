// The control's face: its dispatch with texts by reference, its type
// library, status and registration rows, windowless at run time, and its
// design-mode picture.
#include "durnel.h"

#include "varnik/com/unknown.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <set>

using namespace varnik::com;

namespace {

// A site that answers the ambient user mode.
struct Site : IClientSite {
    // Run time is the default; the drawing test switches this to false on the same site and paints
    // again.
    bool userMode = true;
    HRESULT queryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constant because the site is a local variable of a test and is never deleted
    // through release().
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    HRESULT getAmbient(DispId id, Variant* value) override {
        if (id != DISPID_AMBIENT_USERMODE) return DISP_E_MEMBERNOTFOUND;
        *value = Variant::fromBool(userMode);
        return S_OK;
    }
};

class Control : public ::testing::Test {
protected:
    void SetUp() override {
        durnelApp().ensureStarted();
        ctl = new CDurnelCtrl();
    }
    void TearDown() override {
        ctl->setClientSite(nullptr);
        ctl->release();
    }
    CDurnelCtrl* ctl = nullptr;
};

// Calls each member by DISPID as a container would. The expected directory is taken from dirs()
// directly, so the test checks the dispatch path and not where the help lies on this machine.
TEST_F(Control, TextsByReferenceAndTheDirectoryOfElevenByValue) {
    std::u16string name = u"dirhelp";
    Variant args[] = {Variant::byRef(VarType::Text, &name)};
    Variant r;
    ASSERT_EQ(ctl->invoke(3, DISPATCH_METHOD, args, &r), S_OK);
    EXPECT_EQ(r.asText(), ctl->dirs().Durnel(u"DirHelp"));
    EXPECT_EQ(name, u"dirhelp"); // the caller's text is left as it was
    ASSERT_EQ(ctl->invoke(6, DISPATCH_METHOD, args, &r), S_OK);
    EXPECT_EQ(r.asText(), ctl->dirs().Durnel(u"DirHelp"));

    std::u16string p = u"InstallLocation2", path = u"/x/";
    // Both arguments refer to p and path, so assigning a new name to p further down changes what
    // the same array passes.
    Variant two[] = {Variant::byRef(VarType::Text, &p), Variant::byRef(VarType::Text, &path)};
    for (DispId id : {4, 7}) {
        ASSERT_EQ(ctl->invoke(id, DISPATCH_METHOD, two, &r), S_OK);
        EXPECT_EQ(r.type(), VarType::I4);
        // -1 is the refusal of the KytLetPath pair: "InstallLocation2" is turned down along with
        // "InstallLocation" itself.
        EXPECT_EQ(r.asInt(), -1) << id;
    }
    p = u"DirHelp";
    ASSERT_EQ(ctl->invoke(8, DISPATCH_METHOD, two, &r), S_OK);
    // KytSetPath answers 1 for DirHelp although it changes nothing, where the two members above
    // would answer -1.
    EXPECT_EQ(r.asInt(), 1);

    Variant dir[] = {Variant(std::u16string(u"/a"))};
    ASSERT_EQ(ctl->invoke(11, DISPATCH_METHOD, dir, &r), S_OK);
    // "/a" has no closing slash, so these four characters show that one is added before the folder
    // name, which starts with "s".
    EXPECT_EQ(r.asText().substr(0, 4), u"/a/s");
    // One second before 1970: the call still succeeds and its text is empty.
    Variant date[] = {Variant(int64_t{-1})};
    ASSERT_EQ(ctl->invoke(10, DISPATCH_METHOD, date, &r), S_OK);
    EXPECT_EQ(r.asText(), u"");
    // 12 is the first number after the last mapped member.
    EXPECT_EQ(ctl->invoke(12, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
}

// Compares two sets of DISPIDs, the declared and the mapped: they must differ by 11 alone, which
// can be called and found by name but is not described.
TEST_F(Control, TypeLibraryThreePointOneDeclaresThreeToTen) {
    const TypeLibrary* lib = durnelApp().com().typeLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->name, "DurnelLib");
    EXPECT_EQ(lib->major, 3);
    EXPECT_EQ(lib->minor, 1);
    std::set<DispId> declared, mapped;
    for (const TypeMember& m : lib->interfaces.at(0).members)
        declared.insert(m.id);
    for (const DispatchMember& m : ctl->GetDispatchMap().members())
        mapped.insert(m.id);
    EXPECT_EQ(declared, (std::set<DispId>{3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(mapped, (std::set<DispId>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(lib->interfaces.at(1).members.empty()); // the event interface
    DispId id = 0;
    // The name is given in lower case, so the lookup has to ignore case.
    EXPECT_EQ(ctl->getIdOfName("getnextsignalschange", &id), S_OK);
    EXPECT_EQ(id, 11);
}

TEST_F(Control, StatusNoPageOneClassWindowlessAtRunTime) {
    EXPECT_EQ(ctl->miscStatus(), 0x20591u);
    EXPECT_TRUE(ctl->GetPropPageIDs().empty());
    const auto& classes = durnelApp().com().classes();
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].progId, "DURNEL.DurnelCtrl.1");
    EXPECT_EQ(classes[0].typeName, "Durnel Control");
    EXPECT_EQ(classes[0].miscStatus, 0x20591u);
    Site site;
    // The site is set before the window is asked for, since it is what tells the control that it
    // is at run time; creation then succeeds and yields no window.
    ctl->setClientSite(&site);
    EXPECT_EQ(ctl->createWindow(nullptr, Rect{0, 0, 80, 40}), S_OK);
    EXPECT_EQ(ctl->window(), nullptr);
    // Nothing is stored but the version.
    PropertyBag bag;
    EXPECT_EQ(ctl->save(bag, true), S_OK);
}

TEST_F(Control, DesignModeShowsItsNameOnWhiteRunTimeDrawsNothing) {
    ASSERT_TRUE(varnik::ui::startWxForTests());
    Site site;
    ctl->setClientSite(&site);
    // Paints onto black, so a pixel the control leaves alone can be told from its white face. The
    // inner block ends the memory DC before the conversion, because a bitmap must not be read
    // while it is still selected into one.
    auto paint = [&] {
        wxBitmap bmp(80, 30, 24);
        {
            wxMemoryDC mdc(bmp);
            mdc.SetBackground(*wxBLACK_BRUSH);
            mdc.Clear();
            CDC dc(mdc);
            ctl->DrawInto(dc, CRect(0, 0, 80, 30));
        }
        return bmp.ConvertToImage();
    };
    auto count = [](const wxImage& img, auto pred) {
        int n = 0;
        for (int y = 0; y < img.GetHeight(); ++y)
            for (int x = 0; x < img.GetWidth(); ++x)
                n += pred(img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y));
        return n;
    };
    const auto white = [](int r, int g, int b) { return r == 255 && g == 255 && b == 255; };
    // The three channels add up to less than 384, an average below 128, so grey edges of smoothed
    // letters count as dark when they are nearer to black.
    const auto dark = [](int r, int g, int b) { return r + g + b < 384; };
    const wxImage run = paint();
    EXPECT_EQ(count(run, white), 0);
    site.userMode = false;
    const wxImage design = paint();
    // More than 1200 of the 2400 pixels must be white; the letters may cover some, but not half.
    EXPECT_GT(count(design, white), 80 * 30 / 2);
    EXPECT_GT(count(design, dark), 10);
    // The name sits at the top-left: the lower right quarter is all white.
    int darkCorner = 0;
    // Columns 60 to 79 of rows 20 to 29, 200 pixels that the name must not reach.
    for (int y = 20; y < 30; ++y)
        for (int x = 60; x < 80; ++x)
            darkCorner += dark(design.GetRed(x, y), design.GetGreen(x, y), design.GetBlue(x, y));
    EXPECT_EQ(darkCorner, 0);
}

} // namespace
