// Belvar, the graph control: up to 240 curves of up to 600,000 points on one
// X axis. Hosts create it by ProgID "BELVAR.BelvarCtrl.1", push curves,
// coordinates and settings blocks through its dispatch interface, and keep
// its settings through the block (InWindPtr) and the settings files; the
// container stores only the version and the stock properties.
//
// The control object is the engine (graph/engine) with a window: its state
// is the live settings block, the staged one that the property sheet and
// OutWindPtr hand in, the curve buffers and the property values. m_Lock, a
// recursive mutex, serialises every change against the drawing frame. Every
// dispatch call runs on the thread that created the control (the host's UI
// thread); a call from another thread is refused with RPC_E_WRONG_THREAD.
#pragma once

#include "graphengine/GraphEngine.h"
#include "varnik/ui/olectl.h"

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CBelvarApp : public COleControlModule {
public:
    CBelvarApp();
    bool InitInstance() override;
};

CBelvarApp& belvarApp();

inline constexpr varnik::com::HRESULT kRpcWrongThread = static_cast<varnik::com::HRESULT>(0x8001010E);
inline constexpr DWORD kBelvarVersion = 0x00010000;

// The settings block copied field group by field group, the reserved bytes
// between the groups left as they are.
void CopySettingsBlock(Struct_belvar& destination, const Struct_belvar& source);

// Each channel c of the colour becomes c - c x x (truncated) for 0 < x <= 1;
// any other x gives the colour unchanged.
COLORREF DarkenColor(COLORREF colour, double x);
// Each channel c becomes c - MulDiv(c, percent, 100), kept within 0..255.
COLORREF DimColorPercent(COLORREF colour, int percent);
// a x b / c rounded half away from zero; -1 when c is 0 or the result does
// not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

class CBelvarCtrl : public COleControl, public graphengine::GraphEngine {
public:
    CBelvarCtrl();
    ~CBelvarCtrl() override;

    varnik::com::HRESULT invoke(varnik::com::DispId id, uint16_t flags, std::span<varnik::com::Variant> args,
                                varnik::com::Variant* result) override;
    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;

    // Engine hooks.
    void PostToContainer(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    uintptr_t WindowHandle() const override;
    void DebugTrace(const std::string& line) override;

    // Property notifications and methods.
    void OnSizeChanged();
    void OnNumberChanged();
    void OnClrFonChanged();
    void OnClrGrfChanged();
    void OnClrGrdChanged();
    void OnClrCrsChanged();
    void OnClrDigChanged();
    void OnClrLegChanged();
    void OnPxChanged();
    void OnIndChanged();
    int32_t InWindPtr(void* buffer);

    // Property values beyond the engine's.
    uint32_t m_ClrGrf = 0x0025BA;
    int32_t m_TypeLine = 1, m_TypeGrf = 0, m_Ind = 0, m_Valid = 1, m_TypeAbs = 0, m_MakeUpor = 0;
    double m_UporVerh = 1e8, m_UporNis = -1e8, m_UporDelta = 1e-6;
    std::u16string m_FontName = u"VARNIK";
    int32_t m_FontSize = 10, m_TypeFill = 0, m_LineWidth = 1, m_ShowScalePropPage = 1;
    std::u16string m_TextYAxis, m_TextXAxis;
    int32_t m_CommentInd = 0;
    std::u16string m_CommentSTR;
    int16_t m_IsShowPropSheet = -1;
    bool m_BorderIndication = false;
    COLORREF m_BorderColor = 0x8000;
    int32_t m_BorderAlpha = 100, m_BorderWidth = 6;
    bool m_ContentEnabled = true, m_BoundaryXValues = true, m_AllowLogY = true, m_StaticAxisWidth = false;
    int32_t m_LeftBorderRequest = 0;
    int32_t m_RepaintTimerId = 2, m_RepaintDelayMs = 50;

    std::array<std::u16string, 9> m_Comments;
    std::map<int32_t, std::u16string> m_WindowTags;
    std::u16string m_FileFilter;
    std::u16string m_TextBuffer;

    struct ContainerMessage {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<ContainerMessage> m_ContainerMessages;

    std::recursive_mutex m_Lock;

private:
    std::thread::id m_UiThread;
};

class CBelvarPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};
