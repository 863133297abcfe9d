// VarnikDataServer: the data-server control that the results viewer's import
// dialog hosts hidden and never calls, as a control of our own
// ("VARNIKDATASERVER.VarnikDataServerCtrl.1", class id
// {5B8E2D30-6C14-4F7A-9D35-2E7A1C4B9002}). It has a window that draws
// nothing and no members: every call answers DISP_E_MEMBERNOTFOUND and
// every name DISP_E_UNKNOWNNAME. It fires no events.
#include "varnik/ui/olectl.h"

using namespace varnik::com;

class CVarnikDataServerApp : public COleControlModule {
public:
    CVarnikDataServerApp();
};

CVarnikDataServerApp& varnikDataServerApp();

namespace {

class CVarnikDataServerCtrl : public COleControl {
public:
    CVarnikDataServerCtrl() : COleControl(varnikDataServerApp()) {}
    const DispatchMap& GetDispatchMap() const override {
        static const DispatchMap map{};
        return map;
    }
    const EventMap& GetEventMap() const override {
        static const EventMap map{};
        return map;
    }
    void OnDraw(CDC*, const CRect&, const CRect&) override {}
};

class CVarnikDataServerPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "VarnikDataServer";
    d.ids = varnik::ui::ControlIds::numbered("{5B8E2D30-6C14-4F7A-9D35-2E7A1C4B9000}");
    d.insertable = false;
    d.typeLibraryHelp = "VarnikDataServer: the data server";
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    d.registerBitmap = false;
    return d;
}

} // namespace

CVarnikDataServerApp::CVarnikDataServerApp() : COleControlModule(declaration()) {
    addControlClasses<CVarnikDataServerCtrl, CVarnikDataServerPropPage>();
}

VARNIK_CONTROL_MODULE(CVarnikDataServerApp, varnikDataServerApp)
