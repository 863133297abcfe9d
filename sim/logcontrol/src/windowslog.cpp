// The log control the suite's controls report to, as a small component of
// our own: a hidden child window whose dispatch method 1 (I4 level, I4 kind,
// BSTR text) appends "level<TAB>kind<TAB>text" as one UTF-8 line to
// windowslog.log in the log directory, where users and tests read it. A
// line feed inside a text is written as a space, so one report stays one line.
#include "varnik/os/dirs.h"
#include "varnik/os/text.h"
#include "varnik/ui/olectl.h"

#include <fstream>
#include <mutex>

using namespace varnik::com;

namespace {

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "Windowslog";
    d.ids = varnik::ui::ControlIds::numbered("{5D3C8A40-1E6F-4B27-9C58-3A0F7E1D4000}");
    d.insertable = false;
    d.typeLibraryHelp = "Windowslog: the log control";
    d.dispatch = {varnik::ui::typeMethod(1, "AddLine", "void",
                                         {{"level", "long"}, {"kind", "long"}, {"text", "BSTR"}},
                                         "Appends a line to the log")};
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    d.registerBitmap = false;
    return d;
}

} // namespace

class CWindowslogApp : public COleControlModule {
public:
    CWindowslogApp();
};

namespace {} // namespace

CWindowslogApp& windowslogApp();

namespace {

class CWindowslogCtrl : public COleControl {
public:
    CWindowslogCtrl() : COleControl(windowslogApp()) {}
    const DispatchMap& GetDispatchMap() const override {
        static const DispatchMap map{dispMethod<CWindowslogCtrl>(
            1, "AddLine", VarType::Empty, {VarType::I4, VarType::I4, VarType::Text},
            [](CWindowslogCtrl&, std::span<Variant> a) {
                append(int32_t(a[0].asInt()), int32_t(a[1].asInt()), a[2].asText());
                return Variant();
            })};
        return map;
    }
    const EventMap& GetEventMap() const override {
        static const EventMap map{};
        return map;
    }
    void OnDraw(CDC* pdc, const CRect& rc, const CRect&) override { pdc->FillSolidRect(rc, 0xFFFFFF); }

    static void append(int32_t level, int32_t kind, const std::u16string& text) {
        static std::mutex lock;
        std::string line = varnik::os::utf16ToUtf8(text);
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        std::lock_guard<std::mutex> hold(lock);
        std::error_code ec;
        const auto dir = varnik::os::logDir();
        std::filesystem::create_directories(dir, ec);
        std::ofstream out(dir / "windowslog.log", std::ios::app | std::ios::binary);
        out << level << '\t' << kind << '\t' << line << '\n';
    }
};

class CWindowslogPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};

} // namespace

CWindowslogApp::CWindowslogApp() : COleControlModule(declaration()) {
    addControlClasses<CWindowslogCtrl, CWindowslogPropPage>();
}

VARNIK_CONTROL_MODULE(CWindowslogApp, windowslogApp)
