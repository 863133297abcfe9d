// The channel server as a control of our own, the form in which a host
// creates it by class id or ProgID ("CHANNELSERVER.ChannelserverCtrl.1") and
// attaches it to a column tree: an invisible window over the channel table,
// answering the channel members by DISPID and "LoadFixture" (DISPID 1000,
// BSTR path -> I4 0, or -1 when the file cannot be read).
#include "channelserver/ChannelServer.h"
#include "varnik/ui/olectl.h"

using namespace varnik::com;

class CChannelserverApp : public COleControlModule {
public:
    CChannelserverApp();
};

CChannelserverApp& channelserverApp();

namespace {

const char* typeName(VarType t) {
    switch (t) {
    case VarType::Empty:
        return "void";
    case VarType::I4:
        return "long";
    case VarType::R4:
        return "float";
    case VarType::R8:
        return "double";
    case VarType::Text:
        return "BSTR";
    case VarType::Ptr:
        return "void*";
    default:
        return "VARIANT";
    }
}

class CChannelserverCtrl : public COleControl {
public:
    CChannelserverCtrl() : COleControl(channelserverApp()) {}
    static const DispatchMap& map() {
        static const DispatchMap m =
            varnik::sim::channelServerDispatch([](void* self) -> varnik::sim::ChannelTable& {
                return static_cast<CChannelserverCtrl*>(self)->table_;
            });
        return m;
    }
    const DispatchMap& GetDispatchMap() const override { return map(); }
    const EventMap& GetEventMap() const override {
        static const EventMap events{};
        return events;
    }
    void OnDraw(CDC* pdc, const CRect& rc, const CRect&) override { pdc->FillSolidRect(rc, 0xFFFFFF); }

private:
    varnik::sim::ChannelTable table_;
};

class CChannelserverPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Channelserver";
    d.ids = varnik::ui::ControlIds::numbered("{6A1E3C50-2B7D-4C38-8D69-4B1F8E2E5000}");
    d.insertable = false;
    d.typeLibraryHelp = "Channelserver: the channel server";
    for (const DispatchMember& m : CChannelserverCtrl::map().members()) {
        std::vector<TypeParam> params;
        for (std::size_t i = 0; i < m.params.size(); ++i)
            params.push_back({"a" + std::to_string(i + 1), typeName(m.params[i].kind)});
        d.dispatch.push_back(varnik::ui::typeMethod(m.id, m.name, typeName(m.type.kind), params, m.name));
    }
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    d.registerBitmap = false;
    return d;
}

} // namespace

CChannelserverApp::CChannelserverApp() : COleControlModule(declaration()) {
    addControlClasses<CChannelserverCtrl, CChannelserverPropPage>();
}

VARNIK_CONTROL_MODULE(CChannelserverApp, channelserverApp)
