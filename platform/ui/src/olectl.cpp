/*
 * Carries a control through its life under a host, together with the module that serves it. The
 * module holds the resources and the object count that its controls and property pages share, and
 * each such object deletes itself when release brings its own count to zero. Starting afresh,
 * loading and saving all pass through DoPropExchange, where the exchange object says which way the
 * values travel. Mouse and key handlers end in FireEvent once declares accepts the event, and
 * painting ends in OnDraw.
 */
#include "varnik/ui/olectl.h"

#include <algorithm>
#include <climits>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/window.h>

using namespace varnik::com;

// Members initialise in their declared order, so m_pszAppName and com_ have to stand before info_
// in the class, since info_ moves the parameter away, and typeLib_ after it.
COleControlModule::COleControlModule(varnik::ui::ControlModuleInfo info)
    : m_pszAppName(info.name), com_(info.name), info_(std::move(info)), typeLib_(info_.typeLibrary()) {
    // GetUserTypeName reads string 1. The number 200 names both the string and the dialog that the
    // one-argument COlePropertyPage constructor asks for, so the three must change together.
    resources.strings = {{1, info_.typeName()}, {2, info_.pageTypeName()}, {200, u"General"}};
    resources.dialogs.push_back(
        DialogTemplate{200, u"", 0, 0, 250, 62, 0x40000000, info_.pageFace, 8, info_.pageItems});
    resources.bitmaps.push_back(BitmapTemplate{1, 16, 15, info_.bitmap});
    if (info_.icon) resources.icons.push_back({1, info_.icon});
    if (info_.registerBitmap) com_.setToolboxBitmap(1);
    com_.setTypeLibrary(&typeLib_);
}

bool COleControlModule::InitInstance() {
    // Work posted from other threads runs in the GUI loop; wx is one shared
    // library, so every module's copy of the queue ends there.
    setUiPoster([](std::function<void()> fn) {
        // With no application object the posted function is dropped, not run on the calling
        // thread.
        if (wxTheApp) wxTheApp->CallAfter(std::move(fn));
    });
    return true;
}

bool COleControlModule::ensureStarted() {
    // Zero means not tried yet. A failed InitInstance is kept as -1, so later calls answer false
    // without running it again.
    if (started_ == 0) started_ = InitInstance() ? 1 : -1;
    return started_ > 0;
}

// ---- COleControl

COleControl::COleControl(COleControlModule& module) : module_(module) {
    module_.com().objectCreated();
    events_.setOwner(static_cast<IDispatch*>(this));
}

COleControl::~COleControl() {
    DestroyWindow();
    if (site_) site_->release();
    module_.com().objectDestroyed();
}

DWORD COleControl::GetMiscStatus() {
    return module_.info().miscStatus;
}

std::u16string COleControl::GetUserTypeName() {
    return module_.resources.string(1);
}

std::vector<Guid> COleControl::GetPropPageIDs() {
    return {module_.info().ids.page};
}

// IUnknown and IDispatch give the same pointer, so a caller can compare IUnknown pointers to tell
// whether two interfaces belong to one control. IID_COleControl hands out the class pointer
// itself, which must be cast back to COleControl* and to nothing else.
HRESULT COleControl::queryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    else if (iid == IID_IOleControl)
        *out = static_cast<IOleControl*>(this);
    else if (iid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(&events_);
        // The reference is counted on the control, because events_ is a member and lives no longer
        // than the control does.
        addRef();
        return S_OK;
    } else if (iid == IID_COleControl)
        *out = this;
    else
        return E_NOINTERFACE;
    addRef();
    return S_OK;
}

uint32_t COleControl::addRef() {
    return ++refs_;
}

uint32_t COleControl::release() {
    // The count is copied first because refs_ is gone once the object is deleted.
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
}

HRESULT COleControl::invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result) {
    return GetDispatchMap().invoke(static_cast<COleControl*>(this), id, flags, args, result);
}

HRESULT COleControl::getIdOfName(std::string_view name, DispId* id) {
    return GetDispatchMap().getIdOfName(name, id);
}

HRESULT COleControl::getEventName(DispId id, std::string* name) {
    if (!name) return E_POINTER;
    *name = eventName(id);
    // An unknown id is no error: the name comes back empty with S_FALSE.
    return name->empty() ? S_FALSE : S_OK;
}

std::string COleControl::eventName(DispId id) const {
    const EventEntry* e = GetEventMap().find(id);
    return e ? e->name : std::string();
}

HRESULT COleControl::setClientSite(IClientSite* site) {
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference in between. A null site just clears the old one.
    if (site) site->addRef();
    if (site_) site_->release();
    site_ = site;
    return S_OK;
}

HRESULT COleControl::createWindow(void* parent, const Rect& rect) {
    // The size is kept even when no window follows. The test for an invisible control comes before
    // the parent check, so at run time such a control accepts a null parent.
    m_extent = CSize(rect.width(), rect.height());
    // An invisible control lives without a window while the host runs.
    if ((GetMiscStatus() & OLEMISC_INVISIBLEATRUNTIME) && AmbientUserMode()) return S_OK;
    if (!parent) return E_INVALIDARG;
    if (!CreateChild(static_cast<wxWindow*>(parent), CRect(rect.left, rect.top, rect.right, rect.bottom)))
        return E_FAIL;
    // Reached only once the child window exists, so events_ takes the thread that created the
    // window as its owner.
    events_.setOwnerThread(std::this_thread::get_id());
    return S_OK;
}

HRESULT COleControl::setRect(const Rect& rect) {
    m_extent = CSize(rect.width(), rect.height());
    MoveWindow(CRect(rect.left, rect.top, rect.right, rect.bottom));
    return S_OK;
}

HRESULT COleControl::initNew() {
    OnResetState();
    // The reset may go through SetText, which marks the control modified, so the flag is cleared
    // after it and not before. The same order holds in load.
    m_bModified = false;
    return S_OK;
}

HRESULT COleControl::load(const PropertyBag& bag) {
    // The caller's bag is const, while the exchange works on a bag it can also write to, as in
    // save.
    PropertyBag copy = bag;
    CPropExchange px(copy, true);
    DoPropExchange(&px);
    m_bModified = false;
    InvalidateControl();
    return S_OK;
}

HRESULT COleControl::save(PropertyBag& bag, bool clearDirty) {
    CPropExchange px(bag, false);
    DoPropExchange(&px);
    // Without clearDirty the control stays modified, so a host can write a copy and still know
    // that its own document is out of date.
    if (clearDirty) m_bModified = false;
    return S_OK;
}

HRESULT COleControl::close() {
    DestroyWindow();
    return S_OK;
}

void COleControl::DoPropExchange(CPropExchange* pPX) {
    ExchangeExtent(pPX);
    ExchangeStockProps(pPX);
}

void COleControl::OnResetState() {
    // Loading from an empty bag gives every property its default.
    PropertyBag empty;
    CPropExchange px(empty, true);
    DoPropExchange(&px);
}

void COleControl::ExchangeVersion(CPropExchange* pPX, DWORD versionDefault) {
    uint32_t loaded = 0;
    pPX->ExchangeVersion(loaded, versionDefault);
}

void COleControl::ExchangeStockProps(CPropExchange* pPX) {
    // The caption is stored only for controls whose dispatch map lists it, which they do through
    // stockCaption.
    if (!GetDispatchMap().find(DISPID_CAPTION)) return;
    std::u16string text = m_strText;
    // The exchange works on a local copy, so a loaded caption still differs from m_strText and
    // takes the route through SetText, with its call to OnTextChanged.
    PX_String(pPX, "Caption", text, u"");
    if (pPX->IsLoading() && text != m_strText) SetText(text);
}

void COleControl::ExchangeExtent(CPropExchange* pPX) {
    // The extent travels in HIMETRIC (2540 to the inch, 96 pixels here), as
    // hosts have always stored it. Both ways round to the nearest unit, so a
    // save and a load give back the same pixels (cut down, each round trip
    // lost one), and in 64 bits, so any stored number converts.
    const auto toHimetric = [](int64_t px) {
        // Division cuts toward zero, so half the divisor is added with the value's own sign. For
        // 100 pixels this gives 254048 / 96 = 2646, and back (254016 + 1270) / 2540 = 100; cut
        // down, it would be 2645 and then 99.
        return static_cast<int32_t>(
            std::clamp<int64_t>((px * 2540 + (px < 0 ? -48 : 48)) / 96, INT32_MIN, INT32_MAX));
    };
    const auto toPixels = [](int64_t hm) {
        return static_cast<int>((hm * 96 + (hm < 0 ? -1270 : 1270)) / 2540);
    };
    int32_t cx = toHimetric(m_extent.cx), cy = toHimetric(m_extent.cy);
    // The present extent is also the default, so a bag without these entries, such as the empty
    // one in OnResetState, leaves the size as it is.
    PX_Long(pPX, "_ExtentX", cx, cx);
    PX_Long(pPX, "_ExtentY", cy, cy);
    if (pPX->IsLoading()) m_extent = CSize(toPixels(cx), toPixels(cy));
}

void COleControl::SetText(std::u16string_view text) {
    // Setting the same text again neither marks the control modified nor calls OnTextChanged.
    if (text == m_strText) return;
    m_strText = text;
    SetModifiedFlag();
    OnTextChanged();
}

void COleControl::InvalidateControl(const CRect* r, bool erase) {
    (void)r;
    Invalidate(erase);
}

// Counts as running unless the site clearly says otherwise: no site, a failed query or a value
// that won't convert to Bool all give true. createWindow relies on this to decide whether an
// invisible control gets a window.
bool COleControl::AmbientUserMode() {
    if (!site_) return true;
    Variant v;
    if (failed(site_->getAmbient(DISPID_AMBIENT_USERMODE, &v))) return true;
    Variant b;
    if (failed(v.changeType(VarType::Bool, b))) return true;
    return b.asBool() != 0;
}

OLE_COLOR COleControl::AmbientBackColor() {
    constexpr OLE_COLOR kWindow = 0x80000000u | COLOR_WINDOW;
    if (!site_) return kWindow;
    Variant v, c;
    if (failed(site_->getAmbient(DISPID_AMBIENT_BACKCOLOR, &v)) || failed(kOleColor.convert(v, c)))
        return kWindow;
    return static_cast<OLE_COLOR>(c.asUInt());
}

COLORREF COleControl::TranslateColor(OLE_COLOR colour) {
    // A high byte of 0x80 marks a system colour index, so 0x80000005 looks up system colour 5.
    // With any other high byte the low 24 bits are the colour: 0x02112233 becomes 0x112233.
    if ((colour & 0xFF000000u) == 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFF));
    return colour & 0xFFFFFFu;
}

void COleControl::FireEvent(DispId id, std::initializer_list<Variant> args) {
    events_.fire(id, args);
}
void COleControl::FireClick() {
    FireEvent(DISPID_CLICK, {});
}
void COleControl::FireDblClick() {
    FireEvent(DISPID_DBLCLICK, {});
}
void COleControl::FireMouseDown(int16_t b, int16_t s, int32_t x, int32_t y) {
    FireEvent(DISPID_MOUSEDOWN, {Variant(b), Variant(s), Variant(x), Variant(y)});
}
void COleControl::FireMouseUp(int16_t b, int16_t s, int32_t x, int32_t y) {
    FireEvent(DISPID_MOUSEUP, {Variant(b), Variant(s), Variant(x), Variant(y)});
}
void COleControl::FireMouseMove(int16_t b, int16_t s, int32_t x, int32_t y) {
    FireEvent(DISPID_MOUSEMOVE, {Variant(b), Variant(s), Variant(x), Variant(y)});
}
void COleControl::FireKeyDown(int16_t k, int16_t s) {
    // The key code is passed as a pointer to this call's own parameter, so it is valid only until
    // the function returns.
    FireEvent(DISPID_KEYDOWN, {Variant::byRef(VarType::I2, &k), Variant(s)});
}
void COleControl::FireKeyUp(int16_t k, int16_t s) {
    FireEvent(DISPID_KEYUP, {Variant::byRef(VarType::I2, &k), Variant(s)});
}

DispatchMember COleControl::stockCaption() {
    return dispGetSet<COleControl, std::u16string>(DISPID_CAPTION, "Caption", &COleControl::GetText,
                                                   &COleControl::SetTextProperty);
}

void COleControl::ShowAboutBox(std::u16string_view secondLine, std::u16string_view version) {
    // The template takes the version before the second line, the reverse of this function's own
    // order. Both are string views, so a swap would still compile.
    DialogTemplate t = varnik::ui::aboutBoxTemplate(GetUserTypeName(), version, secondLine);
    CDialog dlg(t, GetSafeHwnd() ? GetSafeHwnd() : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr),
                &module_.resources);
    dlg.DoModal();
}

void COleControl::buttonDown(int16_t button, UINT flags, CPoint p) {
    (void)flags;
    // buttons_ holds one bit for each button held down. Only the first press takes the capture and
    // only the last release gives it up, so with left and right down, letting go of left keeps it.
    if (buttons_ == 0) SetCapture();
    buttons_ |= button;
    if (!HasFocus()) SetFocus();
    if ((button & m_stockMouseButtons) && declares(DISPID_MOUSEDOWN))
        FireMouseDown(button, varnik::ui::currentShiftState(), p.x, p.y);
}

void COleControl::buttonUp(int16_t button, UINT flags, CPoint p) {
    (void)flags;
    // Read before the bit is cleared: a release whose press began elsewhere must not count as a
    // click.
    const bool wasDown = (buttons_ & button) != 0;
    buttons_ &= static_cast<int16_t>(~button);
    if (buttons_ == 0) ReleaseCapture();
    if ((button & m_stockMouseButtons) && declares(DISPID_MOUSEUP))
        FireMouseUp(button, varnik::ui::currentShiftState(), p.x, p.y);
    if (button == LEFT_BUTTON && wasDown && declares(DISPID_CLICK)) {
        CRect r;
        GetClientRect(&r);
        // The capture also brings releases from outside the control, and those fire MouseUp but no
        // Click. A control without a window has no client area to test, so there any release of a
        // pressed left button counts.
        if (r.PtInRect(p) || !GetSafeHwnd()) FireClick();
    }
}

void COleControl::OnLButtonDown(UINT f, CPoint p) {
    buttonDown(LEFT_BUTTON, f, p);
}
void COleControl::OnLButtonUp(UINT f, CPoint p) {
    buttonUp(LEFT_BUTTON, f, p);
}
void COleControl::OnRButtonDown(UINT f, CPoint p) {
    buttonDown(RIGHT_BUTTON, f, p);
}
void COleControl::OnRButtonUp(UINT f, CPoint p) {
    buttonUp(RIGHT_BUTTON, f, p);
}
void COleControl::OnMButtonDown(UINT f, CPoint p) {
    buttonDown(MIDDLE_BUTTON, f, p);
}
void COleControl::OnMButtonUp(UINT f, CPoint p) {
    buttonUp(MIDDLE_BUTTON, f, p);
}

void COleControl::OnLButtonDblClk(UINT f, CPoint p) {
    ButtonDblClk(f, p);
}

void COleControl::OnMButtonDblClk(UINT f, CPoint p) {
    ButtonDblClk(f, p);
}

void COleControl::ButtonDblClk(UINT f, CPoint p) {
    (void)f;
    (void)p;
    // No bit is set in buttons_ here, so a release that follows without a separate press event
    // fires MouseUp but no second Click.
    if (declares(DISPID_DBLCLICK)) FireDblClick();
}

void COleControl::OnMouseMove(UINT flags, CPoint p) {
    if (!declares(DISPID_MOUSEMOVE)) return;
    // The down and up events name one button; this one sends every held button combined, such as
    // LEFT_BUTTON | RIGHT_BUTTON.
    int16_t b = 0;
    if (flags & MK_LBUTTON) b |= LEFT_BUTTON;
    if (flags & MK_RBUTTON) b |= RIGHT_BUTTON;
    if (flags & MK_MBUTTON) b |= MIDDLE_BUTTON;
    FireMouseMove(b, varnik::ui::currentShiftState(), p.x, p.y);
}

void COleControl::OnKeyDown(UINT vk, UINT, UINT) {
    if (declares(DISPID_KEYDOWN)) FireKeyDown(static_cast<int16_t>(vk), varnik::ui::currentShiftState());
}

void COleControl::OnKeyUp(UINT vk, UINT, UINT) {
    if (declares(DISPID_KEYUP)) FireKeyUp(static_cast<int16_t>(vk), varnik::ui::currentShiftState());
}

void COleControl::OnPaintWindow() {
    wxWindow* w = GetSafeHwnd();
    if (!w) return;
    wxPaintDC dc(w);
    CDC cdc(dc);
    CRect bounds;
    GetClientRect(&bounds);
    // GetBox gives the rectangle around the whole update region, so OnDraw may be told of more
    // than was damaged. A box at 10,20 sized 30 by 40 becomes the edges 10, 20, 40, 60.
    wxRect box = w->GetUpdateRegion().GetBox();
    CRect invalid(box.x, box.y, box.x + box.width, box.y + box.height);
    OnDraw(&cdc, bounds, invalid);
}

void COleControl::DrawInto(CDC& dc, const CRect& bounds) {
    // No window is involved, so the full bounds stand in for the invalid area.
    OnDraw(&dc, bounds, bounds);
}

// ---- COlePropertyPage

COlePropertyPage::COlePropertyPage(COleControlModule& module, int templateId, int captionId)
    : module_(module), templateId_(templateId), captionId_(captionId) {
    module_.com().objectCreated();
}

COlePropertyPage::COlePropertyPage(COleControlModule& module) : COlePropertyPage(module, 200, 200) {
    const auto& info = module.info();
    if (!info.pageHelp.empty() || !info.pageHelpFile.empty())
        SetHelpInfo(info.pageHelp, info.pageHelpFile, 0);
}

COlePropertyPage::~COlePropertyPage() {
    module_.com().objectDestroyed();
}

HRESULT COlePropertyPage::queryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_COlePropertyPage) {
        *out = this;
        addRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

uint32_t COlePropertyPage::release() {
    uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
}

void COlePropertyPage::SetHelpInfo(std::u16string description, std::u16string helpFile, DWORD helpContext) {
    helpDescription_ = std::move(description);
    helpFile_ = std::move(helpFile);
    helpContext_ = helpContext;
}
