// ActiveX controls on wx. A control module (COleControlModule) owns the
// library's class factories, type library and resources and defines the four
// exports (a control library declares them with control_module.h); a
// control (COleControl) is a child window that draws through
// OnDraw, keeps its persistent properties through DoPropExchange, answers
// dispatch calls from its table, and fires events to the host's sinks on the
// UI thread. The stock Caption (-518) with its text-changed notification and
// the stock mouse, key and click events are here; a base handler fires a
// stock event when the control's event map declares it.
#pragma once

#include "varnik/com/dispatch.h"
#include "varnik/com/events.h"
#include "varnik/com/module.h"
#include "varnik/com/propbag.h"
#include "varnik/com/typelib.h"
#include "varnik/com/unknown.h"
#include "varnik/ui/control_module.h"
#include "varnik/ui/dialog.h"
#include "varnik/ui/gdi.h"
#include "varnik/ui/resource.h"
#include "varnik/ui/wnd.h"

#include "varnik/os/text.h"

#include <atomic>
#include <string>
#include <vector>

using varnik::com::CPropExchange;

class COleControlModule {
public:
    // A control library's module: its type library, resources and
    // registration from its declaration; its classes come with addControlClasses.
    explicit COleControlModule(varnik::ui::ControlModuleInfo info);
    virtual ~COleControlModule() = default;
    // Module start: installs the UI thread's post queue. Runs once, on the
    // first factory request or registration.
    virtual bool InitInstance();
    virtual int ExitInstance() { return 0; }
    bool ensureStarted();

    varnik::com::ComModule& com() { return com_; }
    ResourceTable resources;
    std::string m_pszAppName;

    const varnik::ui::ControlModuleInfo& info() const { return info_; }
    // The control class and its property page, each made by its factory: the
    // control with no arguments, the page on this module.
    template <class Ctrl, class Page> void addControlClasses();

private:
    varnik::com::ComModule com_;
    varnik::ui::ControlModuleInfo info_;
    varnik::com::TypeLibrary typeLib_;
    int started_ = 0; // 0 not yet, 1 ok, -1 failed
};

// Control flags a control reports.
enum ControlFlags : DWORD {
    fastBeginPaint = 0x1,
    clipPaintDC = 0x2,
    pointerInactive = 0x4,
    noFlickerActivate = 0x8,
    windowlessActivate = 0x10,
    canOptimizeDraw = 0x20,
};

inline constexpr DWORD OLEMISC_INVISIBLEATRUNTIME = 0x400;

class COleControl : public CWnd, public varnik::com::IDispatch, public varnik::com::IOleControl {
public:
    explicit COleControl(COleControlModule& module);
    ~COleControl() override;

    // IUnknown
    varnik::com::HRESULT queryInterface(const varnik::com::Guid& iid, void** out) override;
    uint32_t addRef() override;
    uint32_t release() override;
    // IDispatch
    varnik::com::HRESULT invoke(varnik::com::DispId id, uint16_t flags, std::span<varnik::com::Variant> args,
                                varnik::com::Variant* result) override;
    varnik::com::HRESULT getIdOfName(std::string_view name, varnik::com::DispId* id) override;
    const varnik::com::TypeLibrary* typeLibrary() override { return module_.com().typeLibrary(); }
    // IOleControl
    varnik::com::HRESULT setClientSite(varnik::com::IClientSite* site) override;
    varnik::com::HRESULT createWindow(void* parent, const varnik::com::Rect& rect) override;
    varnik::com::HRESULT setRect(const varnik::com::Rect& rect) override;
    void* window() override { return GetSafeHwnd(); }
    varnik::com::HRESULT initNew() override;
    varnik::com::HRESULT load(const varnik::com::PropertyBag& bag) override;
    varnik::com::HRESULT save(varnik::com::PropertyBag& bag, bool clearDirty) override;
    bool isDirty() override { return m_bModified; }
    uint32_t miscStatus() override { return GetMiscStatus(); }
    varnik::com::HRESULT close() override;
    varnik::com::HRESULT getEventName(varnik::com::DispId id, std::string* name) override;

    // What a derived control declares.
    virtual const varnik::com::DispatchMap& GetDispatchMap() const = 0;
    virtual const varnik::com::EventMap& GetEventMap() const = 0;
    virtual void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) = 0;
    virtual void DoPropExchange(CPropExchange* pPX);
    virtual void OnResetState();
    virtual DWORD GetControlFlags() { return clipPaintDC; }
    // The module's declaration answers these three: its miscellaneous
    // status, string 1 and its one property page.
    virtual DWORD GetMiscStatus();
    virtual void OnTextChanged() { InvalidateControl(); }
    virtual std::u16string GetUserTypeName();
    virtual std::vector<varnik::com::Guid> GetPropPageIDs();
    // Name of an event for hosts that print it: from the event map.
    std::string eventName(varnik::com::DispId id) const;

    // Services for derived controls.
    void InvalidateControl(const CRect* r = nullptr, bool erase = true);
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }
    bool IsModified() const { return m_bModified; }
    bool AmbientUserMode();
    // The container's background colour; a system colour (COLOR_WINDOW) when
    // there is no container or it gives none.
    OLE_COLOR AmbientBackColor();
    // An OLE_COLOR as RGB: a system colour (0x80000000 | index) through
    // GetSysColor, anything else by its three low bytes.
    static COLORREF TranslateColor(OLE_COLOR colour);
    void ExchangeVersion(CPropExchange* pPX, DWORD versionDefault);
    void ExchangeStockProps(CPropExchange* pPX);
    void ExchangeExtent(CPropExchange* pPX);
    const std::u16string& InternalGetText() const { return m_strText; }
    void SetText(std::u16string_view text);
    std::u16string GetText() { return m_strText; }
    void SetTextProperty(std::u16string text) { SetText(text); }
    void FireEvent(varnik::com::DispId id, std::initializer_list<varnik::com::Variant> args);
    void FireClick();
    void FireDblClick();
    void FireMouseDown(int16_t button, int16_t shift, int32_t x, int32_t y);
    void FireMouseUp(int16_t button, int16_t shift, int32_t x, int32_t y);
    void FireMouseMove(int16_t button, int16_t shift, int32_t x, int32_t y);
    void FireKeyDown(int16_t key, int16_t shift);
    void FireKeyUp(int16_t key, int16_t shift);
    // Shows the About box of dialog 1 of the module (modal).
    void ShowAboutBox(std::u16string_view secondLine, std::u16string_view version = u"1.0");
    COleControlModule& module() { return module_; }
    varnik::com::ConnectionPoint& connectionPoint() { return events_; }

    // Stock dispatch rows a control puts in its table.
    static varnik::com::DispatchMember stockCaption();

    // Base handlers: focus on press, capture while a button is down, stock events.
    void OnLButtonDown(UINT flags, CPoint p) override;
    void OnLButtonUp(UINT flags, CPoint p) override;
    void OnLButtonDblClk(UINT flags, CPoint p) override;
    void OnRButtonDown(UINT flags, CPoint p) override;
    void OnRButtonUp(UINT flags, CPoint p) override;
    void OnMButtonDown(UINT flags, CPoint p) override;
    void OnMButtonUp(UINT flags, CPoint p) override;
    void OnMButtonDblClk(UINT flags, CPoint p) override;
    void OnMouseMove(UINT flags, CPoint p) override;
    void OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT vk, UINT repeat, UINT flags) override;
    void OnPaintWindow() override;

    // The base handling of a double click of any button: the stock DblClick.
    void ButtonDblClk(UINT flags, CPoint p);

    // Draws the control into a bitmap-backed context (for tests and pictures).
    void DrawInto(CDC& dc, const CRect& bounds);

protected:
    bool m_bModified = false;
    std::u16string m_strText;
    CSize m_extent{100, 50};
    // The buttons whose press and release fire the stock MouseDown and
    // MouseUp events (when the event map declares them).
    int16_t m_stockMouseButtons = LEFT_BUTTON | RIGHT_BUTTON | MIDDLE_BUTTON;

private:
    void buttonDown(int16_t button, UINT flags, CPoint p);
    void buttonUp(int16_t button, UINT flags, CPoint p);
    bool declares(varnik::com::DispId id) const { return GetEventMap().find(id) != nullptr; }
    COleControlModule& module_;
    varnik::com::ConnectionPoint events_;
    varnik::com::IClientSite* site_ = nullptr;
    std::atomic<uint32_t> refs_{1};
    int16_t buttons_ = 0;
};

class COlePropertyPage : public varnik::com::IUnknown {
public:
    COlePropertyPage(COleControlModule& module, int templateId, int captionId);
    // The page of a declared module: dialog 200, caption string 200, and the
    // help its declaration names.
    explicit COlePropertyPage(COleControlModule& module);
    virtual ~COlePropertyPage();
    varnik::com::HRESULT queryInterface(const varnik::com::Guid& iid, void** out) override;
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override;
    void SetHelpInfo(std::u16string description, std::u16string helpFile, DWORD helpContext);
    virtual void DoDataExchange() { DDP_PostProcessing(); }
    void DDP_PostProcessing() { ++postProcessed_; }

    int templateId() const { return templateId_; }
    std::u16string caption() const { return module_.resources.string(captionId_); }
    const std::u16string& helpDescription() const { return helpDescription_; }
    const std::u16string& helpFile() const { return helpFile_; }
    DWORD helpContext() const { return helpContext_; }
    int fieldCount() const { return 0; }

private:
    COleControlModule& module_;
    int templateId_, captionId_;
    std::u16string helpDescription_, helpFile_;
    DWORD helpContext_ = 0;
    int postProcessed_ = 0;
    std::atomic<uint32_t> refs_{1};
};

// IID under which a control hands out its COleControl* (same library only:
// tests and the module itself).
inline constexpr varnik::com::Guid IID_COleControl{
    0x7A11C0DE, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr varnik::com::Guid IID_COlePropertyPage{
    0x7A11C0DE, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

template <class Ctrl, class Page> void COleControlModule::addControlClasses() {
    using namespace varnik::com;
    com_.addClass({info_.ids.control, info_.progId("Ctrl"), varnik::os::utf16ToUtf8(info_.typeName()),
                   info_.miscStatus, Threading::Apartment, info_.insertable, true,
                   [] { return static_cast<IUnknown*>(static_cast<IDispatch*>(new Ctrl())); }});
    com_.addClass({info_.ids.page, info_.progId("PropPage"), varnik::os::utf16ToUtf8(info_.pageTypeName()), 0,
                   Threading::Apartment, false, false,
                   [this] { return static_cast<IUnknown*>(new Page(*this)); }});
}
