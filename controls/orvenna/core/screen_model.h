// The state of one oscilloscope screen without its window: the persistent
// properties with their change handlers, the channel records, the markers,
// the channels with their traces, the text fields and the display table,
// and the methods hosts call by index. The control object draws this state
// and routes dispatch calls here; tests drive it directly.
//
// g_DisplayLock serialises every change of the data: property handlers,
// setters, pushes, Refresh, ResetAfterGlow, PushToClipBoard and the mouse
// handlers hold it; getters and drawing do not.
#pragma once

#include "markers.h"

#include "varnik/com/propbag.h"
#include "varnik/com/result.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvenna {

extern std::recursive_mutex g_DisplayLock;

// Upper bounds of the values that size the traces, checked before anything
// is allocated: every channel keeps AfterGlowGraphs traces of NumPoints
// points (two doubles each), so their product over the channels is held to
// kMaxTracePoints (256 MiB of traces); a channel's afterglow picture costs
// some 15 MB more, which kMaxChannelCount bounds.
inline constexpr int32_t kMaxNumPoints = 100000;
inline constexpr int16_t kMaxAfterGlowGraphs = 1000;
inline constexpr int16_t kMaxChannelCount = 64;
inline constexpr int64_t kMaxTracePoints = int64_t(1) << 24;

struct ChannelRecord {
    double position = 0; // first: the display table binds channels through it
    int32_t visible = 1;
    char label = ' ';
    Rgba colour{0, 0, 0, 0};
    uint32_t oleColour = 0; // the colour as the host set it, which GetChannelColor answers
    Rgba labelColour{0, 0, 0, 0};
};

class ScreenModel {
public:
    ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    // Called when something must be drawn again and when the control's
    // persistent state changed.
    std::function<void()> onRedraw = [] {};
    std::function<void()> onModified = [] {};

    void DoPropExchange(varnik::com::CPropExchange* pPX);
    // Window creation: the working state is copied from the properties (the
    // stored values clamped by the handlers' rules first) and the markers set up.
    void OnWindowCreated();

    // Change handlers of the properties.
    void OnColourChanged();
    void OnFlatChanged();
    void OnPositionChanged();
    void OnVisibilityChanged();
    void OnFontNameChanged();
    void OnFontSizeChanged();
    void OnNumFieldsChanged();
    // These three size the traces: a value beyond its bound, or one whose
    // traces would not fit kMaxTracePoints, is refused (E_INVALIDARG) and a
    // failed allocation answers E_OUTOFMEMORY; either way the property goes
    // back to the value in force and nothing changes.
    varnik::com::HRESULT OnNumPointsChanged();
    varnik::com::HRESULT OnChannelCountChanged();
    void OnAfterGlowStyleChanged();
    varnik::com::HRESULT OnAfterGlowGraphsChanged();
    void OnBorderChanged();
    void OnIndFirstVisibleChanged();
    void OnNumPointsVisibleChanged();

    // Methods by index: 1 after the change for a valid index, 0 otherwise.
    uint8_t SetChannelColor(int32_t ind, uint32_t colour);
    uint8_t SetChannelPos(int32_t ind, double position);
    uint8_t SetChannelVisible(int32_t ind, int32_t value);
    uint8_t PutPointsChannel(int32_t ind, const double* yPoints);
    uint8_t SetChannelLabel(int32_t ind, const std::u16string& symbol);
    uint8_t SetChannelTxtColor(int32_t ind, uint32_t colour);
    uint8_t SetTextFieldX(int32_t ind, double x);
    uint8_t SetTextFieldY(int32_t ind, double y);
    uint8_t SetTextFieldTxtColor(int32_t ind, uint32_t colour);
    uint8_t SetTextFieldClrBgr(int32_t ind, uint32_t colour);
    uint8_t SetTextFieldVisible(int32_t ind, bool visible);
    uint8_t SetTextFieldText(int32_t ind, const std::u16string& text);
    uint8_t PutPointsChannelCyc(int32_t ind, const double* bufBegin, int32_t bufLength, int32_t startInd);
    uint8_t SetTextFieldAlign(int32_t ind, int32_t align);
    uint8_t SetChannelStyle(int32_t ind, int32_t style);
    uint32_t GetChannelColor(int32_t ind) const;
    double GetChannelPos(int32_t ind) const;
    int32_t GetChannelVisible(int32_t ind) const;
    std::u16string GetChannelLabel(int32_t ind) const;
    double GetTextFieldX(int32_t ind) const;
    double GetTextFieldY(int32_t ind) const;
    uint32_t GetTextFieldTextColor(int32_t ind) const;
    uint32_t GetTextFieldClrBgr(int32_t ind) const;
    uint8_t GetTextFieldVisible(int32_t ind) const;
    std::u16string GetTextFieldText(int32_t ind) const;
    int32_t GetTextFieldAlign(int32_t ind) const;
    int32_t GetChannelStyle(int32_t ind) const;
    void Refresh();
    void ResetAfterGlow();
    void PushToClipBoard();

    // Persistent properties.
    uint32_t m_ClrBgr = 0, m_ClrText = 0, m_ClrGrid = 0x696969, m_ClrMarkerX = 0x0000FF,
             m_ClrMarkerY = 0xFF0000;
    int32_t m_Flat = 0;
    double m_MarkerX1Pos = 0.25, m_MarkerX2Pos = 0.75, m_MarkerY1Pos = 0.25, m_MarkerY2Pos = 0.75;
    std::u16string m_FontName = u"Arial";
    int32_t m_FontSize = 14;
    int32_t m_VisibleMarkerX = 1, m_VisibleMarkerY = 1, m_VisibleSynchLevel = 1;
    double m_SynchLevelPos = 0.8;
    uint32_t m_ClrSynchLevel = 0x8CE6F0;
    int32_t m_VisibleDelay = 1;
    uint32_t m_ClrDelay = 0x8CE6F0;
    double m_DelayPos = 0.5;
    int16_t m_NumFields = 30;
    int32_t m_NumPoints = 10000;
    int16_t m_ChannelCount = 0, m_AfterGlowStyle = 0, m_AfterGlowGraphs = 1;
    double m_LeftBorder = 0.1, m_RightBorder = 0.4, m_TopBorder = 0.1, m_BottomBorder = 0.3;
    int32_t m_IndFirstVisible = 1, m_NumPointsVisible = 10000;

    // Working state.
    double m_Left = 0.1, m_Right = 0.4, m_Top = 0.1, m_Bottom = 0.3;
    std::u16string m_Face = u"Arial";
    int32_t m_FontHeight = 14;
    bool m_FontMade = false;
    Rgba m_Bgr{}, m_Text{}, m_Grid{};
    std::vector<ChannelRecord> m_ChannelRecords;
    DisplayTable m_Table;
    CVMarker m_MarkerX1, m_MarkerX2;
    CHMarker m_MarkerY1, m_MarkerY2;
    CMarkerDelay m_DelayMarker;
    CMarkerSynch m_SynchMarker;
    std::vector<CMarkerChan> m_Channels;
    std::vector<TextField> m_TextFields;
    bool m_Relayout = true;
    bool m_CopyPending = false;
    ParametersTimer m_Timer;

    static constexpr int kFaceChars = 49;

    void RebuildDisplayTable();

private:
    bool channelOk(int32_t ind) const { return ind >= 0 && ind < static_cast<int32_t>(m_Channels.size()); }
    static bool tracesFit(int64_t channels, int64_t traces, int64_t points) {
        return channels * traces * points <= kMaxTracePoints;
    }
    // Sets every channel's traces, or leaves them all as they were.
    bool applyTraceShape(int32_t traces, int32_t points);
    void keepInForce();
    bool fieldOk(int32_t ind) const { return ind >= 0 && ind < static_cast<int32_t>(m_TextFields.size()); }
    void changed(bool redraw);
    void applyColours();

    // The values of the bounded properties in force, for a refused change.
    int32_t numPointsInForce_ = 10000;
    int16_t channelCountInForce_ = 0, glowGraphsInForce_ = 1;
};

// A visibility as the handlers take it: 2 and more are 1, negative values 0.
inline int32_t visibility(int32_t v) {
    return v >= 1 ? 1 : 0;
}

} // namespace orvenna
