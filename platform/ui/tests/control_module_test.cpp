/*
 * Declares a small made-up control, Gadget, and checks what the control module derives from that
 * one declaration. gadgetInfo() holds the declaration, and GadgetApp passes it to the module and
 * registers the control and its property page. The tests follow it outwards: identifiers counted
 * up from a base, names and type library, then resources, the class list and a control made
 * through its class factory. The module is a single object shared through gadgetApp(), while the
 * declaration is built anew on each call.
 */
#include "varnik/ui/control_module.h"
#include "varnik/ui/olectl.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>

using namespace varnik::com;
using varnik::ui::ControlIds;
using varnik::ui::ControlModuleInfo;

namespace {

// An XPM picture of 2 by 2 pixels in two colours, one character per pixel: a green diagonal on a
// transparent ground.
const char* const kIcon[] = {"2 2 2 1", "  c None", "g c #00FF00", "g ", " g"};

ControlModuleInfo gadgetInfo() {
    ControlModuleInfo d;
    d.name = "Gadget";
    // The base ends in 9000, so the five identifiers end in 9001 to 9005. The numbering test uses
    // another base.
    d.ids = ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C9000}");
    // The same value is expected later in the class list and from the live control, which shows
    // that it travels through the module unchanged.
    d.miscStatus = 0xA0191;
    d.insertable = false;
    d.typeLibraryHelp = "Gadget module";
    d.dispatch = {varnik::ui::typeProperty(1, "ClrText", "OLE_COLOR", "colour"),
                  varnik::ui::typeMethod(2, "Reset", "void", {}, "reset")};
    d.events = {varnik::ui::typeMethod(1, "Modify", "void", {{"sValue", "BSTR"}}, "")};
    d.bitmap.assign(16 * 15, 0x4000);
    d.icon = kIcon;
    d.pageHelp = u"Names to appear in the control";
    d.pageHelpFile = u"Gadget.HLP";
    return d;
}

class GadgetApp : public COleControlModule {
public:
    GadgetApp();
};
// Declared ahead of the control because its constructor needs the module. GadgetApp's own
// constructor is defined after both classes, since registering them needs their complete types.
GadgetApp& gadgetApp();

class CGadgetCtrl : public COleControl {
public:
    CGadgetCtrl() : COleControl(gadgetApp()) {}
    // The map is static because a reference to it is returned and must stay valid after the call.
    // It is empty: no test here dispatches to the control.
    const DispatchMap& GetDispatchMap() const override {
        static const DispatchMap map;
        return map;
    }
    const EventMap& GetEventMap() const override {
        static const EventMap map;
        return map;
    }
    void OnDraw(CDC*, const CRect&, const CRect&) override {}
};

class CGadgetPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};

GadgetApp::GadgetApp() : COleControlModule(gadgetInfo()) {
    addControlClasses<CGadgetCtrl, CGadgetPropPage>();
}

// Built on the first call and kept until the process ends, so controls and pages made at different
// times refer to the same module.
GadgetApp& gadgetApp() {
    static GadgetApp app;
    return app;
}

TEST(ControlModule, NumbersItsIdentifiersOnFromABase) {
    const ControlIds ids = ControlIds::numbered("{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1000}");
    EXPECT_EQ(ids.library.toString(), "{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1001}");
    EXPECT_EQ(ids.control.toString(), "{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1002}");
    EXPECT_EQ(ids.page.toString(), "{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1003}");
    EXPECT_EQ(ids.dispatch.toString(), "{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1004}");
    EXPECT_EQ(ids.events.toString(), "{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C1005}");
    // The second base is well formed but too high: 0xFB + 5 = 0x100 no longer fits the last byte.
    // The result is a null identifier, not a carry into the next byte.
    for (const char* bad : {"not an identifier", "{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C10FB}"})
        EXPECT_TRUE(ControlIds::numbered(bad).events.isNull()) << bad << ": registration refuses a null id";
}

TEST(ControlModule, NamesEverythingAfterTheDeliverable) {
    const ControlModuleInfo d = gadgetInfo();
    EXPECT_EQ(d.typeName(), u"Gadget Control");
    EXPECT_EQ(d.pageTypeName(), u"Gadget Property Page");
    // The part before the first dot is the name in capitals, the middle keeps its case and takes
    // the given suffix, and the last part is the version.
    EXPECT_EQ(d.progId("Ctrl"), "GADGET.GadgetCtrl.1");
    EXPECT_EQ(d.progId("PropPage"), "GADGET.GadgetPropPage.1");
    // An empty problem() means the library found nothing wrong with itself. The interface lookups
    // return null for an unknown name, hence the asserts before they are used.
    const TypeLibrary lib = d.typeLibrary();
    EXPECT_EQ(lib.problem(), "");
    EXPECT_EQ(lib.name, "GadgetLib");
    EXPECT_EQ(lib.libid, d.ids.library);
    ASSERT_NE(lib.findInterface("_DGadget"), nullptr);
    EXPECT_EQ(lib.findInterface("_DGadget")->help, "Dispatch interface for Gadget Control");
    EXPECT_EQ(lib.findInterface("_DGadget")->find(1)->type, "OLE_COLOR");
    ASSERT_NE(lib.findInterface("_DGadgetEvents"), nullptr);
    EXPECT_TRUE(lib.findInterface("_DGadgetEvents")->events);
    ASSERT_EQ(lib.coclasses.size(), 1u);
    EXPECT_EQ(lib.coclasses[0].name, "Gadget");
    EXPECT_EQ(lib.coclasses[0].clsid, d.ids.control);
}

TEST(ControlModule, HoldsTheTemplatesResourcesAndClasses) {
    ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
    GadgetApp& app = gadgetApp();
    EXPECT_EQ(app.resources.string(1), u"Gadget Control");
    EXPECT_EQ(app.resources.string(2), u"Gadget Property Page");
    // 200 serves both as the string id of the page's caption and as the id of its dialog template.
    // The property page at the end of this test reports the same number.
    EXPECT_EQ(app.resources.string(200), u"General");
    ASSERT_NE(app.resources.dialog(200), nullptr);
    EXPECT_EQ(app.resources.dialog(200)->cx, 250);
    EXPECT_EQ(app.resources.dialog(200)->face, u"VARNIK");
    ASSERT_NE(app.resources.bitmap(1), nullptr);
    EXPECT_TRUE(varnik::ui::makeBitmap(*app.resources.bitmap(1)).IsOk());
    ASSERT_NE(app.resources.icon(1), nullptr);
    EXPECT_TRUE(varnik::ui::makeIcon(*app.resources.icon(1)).IsOk());
    ASSERT_NE(app.com().typeLibrary(), nullptr);
    EXPECT_EQ(app.com().typeLibrary()->name, "GadgetLib");

    // The control is listed first and its page second, the order of the template arguments in
    // GadgetApp. The index is used below to pick the class to create.
    const auto& classes = app.com().classes();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].progId, "GADGET.GadgetCtrl.1");
    EXPECT_EQ(classes[0].miscStatus, 0xA0191u);
    EXPECT_TRUE(classes[0].control);
    EXPECT_FALSE(classes[0].insertable);
    EXPECT_EQ(classes[1].progId, "GADGET.GadgetPropPage.1");
    EXPECT_FALSE(classes[1].control);

    IClassFactory* factory = nullptr;
    // Takes the route a container takes: class object by identifier, then an instance from the
    // factory. Both calls hand out a counted reference that is released here. The asserts stop the
    // test before a null pointer would be used.
    ASSERT_EQ(
        app.com().getClassObject(classes[0].clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    COleControl* ctl = nullptr;
    ASSERT_EQ(factory->createInstance(nullptr, IID_COleControl, reinterpret_cast<void**>(&ctl)), S_OK);
    // The factory is needed only for creating; the control lives on by its own count.
    factory->release();
    EXPECT_EQ(ctl->GetMiscStatus(), 0xA0191u) << "from the declaration";
    EXPECT_EQ(ctl->GetUserTypeName(), u"Gadget Control");
    EXPECT_EQ(ctl->GetPropPageIDs(), std::vector<Guid>{app.info().ids.page});
    // Compares pointers: the control has to hand out the module's library itself, not an equal
    // copy.
    EXPECT_EQ(ctl->typeLibrary(), app.com().typeLibrary());
    ctl->release();

    CGadgetPropPage page(app);
    EXPECT_EQ(page.caption(), u"General");
    EXPECT_EQ(page.templateId(), 200);
    EXPECT_EQ(page.helpDescription(), u"Names to appear in the control");
    EXPECT_EQ(page.helpFile(), u"Gadget.HLP");
    page.addRef(); // lives on the stack
}

} // namespace
