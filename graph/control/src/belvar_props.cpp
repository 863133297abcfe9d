// Belvar's dispatch properties: each change handler corrects the value the
// framework stored (clamping, normalising or restoring it) and copies it into
// the live settings block. Every handler runs under m_Lock, which invoke
// takes for the whole call.
#include "belvar.h"

#include <algorithm>
#include <cmath>

namespace {

// Update bit raised by the two font size setters, OnFontSizeChanged and SetLegendSize. A new font
// name sets m_FontChanged instead.
constexpr uint32_t kUpdateFonts = 0x800;

// Only the space and the tab count as blank, so a line feed at the end of a text survives trimmed.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Returns a copy without blanks at either end; blanks inside stay. The second loop stops at a, so
// a text of blanks alone gives an empty string and e - a can't go below zero.
std::u16string trimmed(std::u16string_view t) {
    std::size_t a = 0, e = t.size();
    while (a < e && isBlank(t[a]))
        ++a;
    while (e > a && isBlank(t[e - 1]))
        --e;
    return std::u16string(t.substr(a, e - a));
}

// units counts the closing zero, so at most units - 1 characters are copied: with units 4,
// "abcdef" is stored as "abc" and a zero. units must be at least 1, as units - 1 would wrap round
// otherwise. What follows the zero in the array is left as it was.
void copyText(char16_t* out, std::size_t units, std::u16string_view text) {
    const std::size_t n = std::min(text.size(), units - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

// Takes the size from the array itself, so a caller can't pass one that doesn't match. It works
// for real arrays only, not for pointers.
template <std::size_t N> void copyText(char16_t (&out)[N], std::u16string_view text) {
    copyText(out, N, text);
}

// The result points into the settings block, so writing through it changes the live axis. It is
// null when no axis has Side 0, and the caller has to check for that.
AxisRecord* firstMainSideAxis(Struct_belvar& s) {
    for (AxisRecord& a : s.axis)
        if (a.Side == 0) return &a;
    return nullptr;
}

} // namespace

// The result can always index the per-curve arrays, whatever the block holds. The count is first
// brought into 1..kBelvarMaxGraphs, then ind into 0..count - 1: number 4 with ind 7 gives curve 3,
// and number 0 gives curve 0.
int CBelvarCtrl::CurrentCurve() const {
    return std::clamp(m_Engine.m_Settings.ind, 0,
                      std::clamp(m_Engine.m_Settings.number, 1, kBelvarMaxGraphs) - 1);
}

// Curves that are not valid are passed over; OnValidChanged marks such a curve when it is switched
// on. The loop runs over the clamped count, but the returned number is the block's own, unclamped.
int32_t CBelvarCtrl::MarkVisibleCurvesChanged() {
    const int32_t n = std::clamp(m_Engine.m_Settings.number, 0, kBelvarMaxGraphs);
    for (int k = 0; k < n; ++k)
        if (m_Engine.m_Settings.valid[k] == 1) m_Engine.m_NewData[k] = 1;
    return m_Engine.m_Settings.number;
}

// ---- per-curve values

void CBelvarCtrl::OnTypeLineChanged() {
    m_TypeLine = std::clamp(m_TypeLine, 0, 4);
    m_Engine.m_Settings.type_line[CurrentCurve()] = m_TypeLine;
    SetModifiedFlag();
}

// On a logarithmic scale the block gets 0 while m_TypeGrf keeps what the host set, so the two can
// differ until OnIndChanged reads the block back into the property.
void CBelvarCtrl::OnTypeGrfChanged() {
    m_TypeGrf = std::clamp(m_TypeGrf, 0, 2);
    // A logarithmic Y scale draws every curve from the bottom.
    m_Engine.m_Settings.type_grf[CurrentCurve()] = m_Engine.m_Settings.type_y_axis == 1 ? 0 : m_TypeGrf;
    SetModifiedFlag();
}

void CBelvarCtrl::OnValidChanged() {
    m_Valid = std::clamp(m_Valid, 0, 1);
    const int k = CurrentCurve();
    m_Engine.m_Settings.valid[k] = m_Valid;
    // Only switching a curve on marks its data as new. Switching it off needs just the view update
    // and the redraw.
    if (m_Valid == 1) m_Engine.m_NewData[k] = 1;
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::OnTypeFillChanged() {
    m_TypeFill = std::clamp(m_TypeFill, 0, 1);
    m_Engine.m_Settings.type_fill[CurrentCurve()] = m_TypeFill;
    SetModifiedFlag();
}

void CBelvarCtrl::OnLineWidthChanged() {
    m_LineWidth = std::clamp(m_LineWidth, 1, 10);
    m_Engine.m_Settings.line_width[CurrentCurve()] = m_LineWidth;
    SetModifiedFlag();
}

// Works the other way round from the handlers above: choosing a curve loads that curve's stored
// values from the block into the properties, so that the host then reads and changes the chosen
// curve.
void CBelvarCtrl::OnIndChanged() {
    Struct_belvar& s = m_Engine.m_Settings;
    if (m_Ind < 0) {
        // The current curve stays; any other negative value than -1 raises
        // the negative-index flag, which keeps the frame from drawing.
        m_NegativeIndFlag = m_Ind != -1;
        // s.ind is not touched on this path, so the per-curve handlers go on changing the curve
        // chosen before, although m_Ind now reads as negative.
        SetModifiedFlag();
        return;
    }
    m_NegativeIndFlag = false;
    // An index past the end selects the last curve: with 3 curves, 7 becomes 2. With no curves the
    // limit is still 0, never -1.
    m_Ind = std::min(m_Ind, std::max(s.number, 1) - 1);
    const int k = m_Ind;
    m_ClrGrf = s.graph_color[k];
    m_TypeGrf = s.type_grf[k];
    m_TypeLine = s.type_line[k];
    m_TypeFill = s.type_fill[k];
    m_Valid = s.valid[k];
    m_LineWidth = s.line_width[k];
    s.ind = k;
    SetModifiedFlag();
}

// ---- X range and X mode

void CBelvarCtrl::OnXfirstChanged() {
    // In mode 2 the X range can't be set through the properties: the handler leaves before the
    // block or the modified flag is touched.
    if (m_Engine.m_AltCoords == 2) return;
    if (!std::isfinite(m_Engine.m_Xfirst)) m_Engine.m_Xfirst = m_Engine.m_Settings.x_first;
    OnXRangeChanged(true);
}

void CBelvarCtrl::OnXendChanged() {
    if (m_Engine.m_AltCoords == 2) return;
    if (!std::isfinite(m_Engine.m_Xend)) m_Engine.m_Xend = m_Engine.m_Settings.x_end;
    OnXRangeChanged(false);
}

// Shared end of both edge handlers; first tells which edge the host has just set. Both edges are
// written to the block together, so a range can be moved in two steps. From 0..10 to 20..30,
// setting the start to 20 stops at the order check with 20 kept in m_Xfirst; setting the end to 30
// then passes and stores 20 and 30.
void CBelvarCtrl::OnXRangeChanged(bool first) {
    Struct_belvar& s = m_Engine.m_Settings;
    SetModifiedFlag();
    // Written as a negated comparison so that a NaN edge is turned away too. The size test keeps
    // m_Size - 1 below from being zero.
    if (!(m_Engine.m_Xend > m_Engine.m_Xfirst) || m_Engine.m_Size <= 1) return;
    // A change below an eighth of the new point spacing, against both the
    // stored value and the X array, is rounding noise of the host.
    const double eighth = (m_Engine.m_Xend - m_Engine.m_Xfirst) / (8.0 * (m_Engine.m_Size - 1));
    const double value = first ? m_Engine.m_Xfirst : m_Engine.m_Xend;
    const double stored = first ? s.x_first : s.x_end;
    const double current = m_Engine.m_XCoords.Size() > 0
                               ? (first ? m_Engine.m_XCoords.First() : m_Engine.m_XCoords.Last())
                               : stored;
    if (std::fabs(value - stored) < eighth && std::fabs(value - current) < eighth) return;
    m_Engine.ClampViewIndices();
    // The edges are copied before UpdateStepX runs, so the block gets the values the host asked
    // for, whatever that call leaves in the members.
    const double xFirst = m_Engine.m_Xfirst, xEnd = m_Engine.m_Xend;
    m_Engine.UpdateStepX();
    s.x_first = xFirst;
    s.x_end = xEnd;
    m_Engine.NeutraliseMouseEvent();
    MarkVisibleCurvesChanged();
    s.update |= graphengine::kUpdateView;
    InvalidateControl();
}

void CBelvarCtrl::OnAltCoordsChanged() {
    m_Engine.m_AltCoords = std::clamp(m_Engine.m_AltCoords, 0, 2);
    if (m_Engine.m_AltCoords != m_Engine.m_Settings.alt_coords) {
        // The block takes the new mode before UpdateStepX and MarkXChanged are called, so both run
        // with the property and the block in agreement.
        m_Engine.m_Settings.alt_coords = m_Engine.m_AltCoords;
        m_Engine.UpdateStepX();
        m_Engine.MarkXChanged();
        InvalidateControl();
    }
    SetModifiedFlag();
}

// The host has a choice only in coordinate mode 0, and only between 0 and 1; any other value there
// brings back the block's. Mode 1 forces the type to 2 and mode 2 forces it to 0, whatever was
// asked for.
void CBelvarCtrl::OnTypeXAxisChanged() {
    if (m_Engine.m_AltCoords == 1) {
        m_Engine.m_TypeXAxis = 2;
    } else if (m_Engine.m_AltCoords == 2) {
        m_Engine.m_TypeXAxis = 0;
    } else if (m_Engine.m_TypeXAxis != 0 && m_Engine.m_TypeXAxis != 1) {
        m_Engine.m_TypeXAxis = m_Engine.m_Settings.type_x_axis;
    } else if (m_Engine.m_TypeXAxis != m_Engine.m_Settings.type_x_axis) {
        m_Engine.NeutraliseMouseEvent();
        InvalidateControl();
    }
    SetModifiedFlag();
}

// The X view properties are read through the view indices, not from a stored number. A host that
// sets an edge therefore reads back the X of the point NearestIndex picked, which may differ from
// what it set.
double CBelvarCtrl::GetMathlx() {
    return *m_Engine.m_XCoords.SafeAt(m_Engine.m_LeftIndex);
}

double CBelvarCtrl::GetMathdx() {
    return *m_Engine.m_XCoords.SafeAt(m_Engine.m_RightIndex) -
           *m_Engine.m_XCoords.SafeAt(m_Engine.m_LeftIndex);
}

double CBelvarCtrl::GetMathrx() {
    return *m_Engine.m_XCoords.SafeAt(m_Engine.m_RightIndex);
}

// Moves the left edge alone. If the lookup gives the point already at the edge, nothing is marked
// or redrawn.
void CBelvarCtrl::SetMathlx(double x) {
    if (m_Engine.m_Settings.size < 2 || !std::isfinite(x)) return;
    const int32_t left = m_Engine.NearestIndex(x);
    if (left < 0 || left == m_Engine.m_LeftIndex) return;
    // The right edge keeps its X value.
    const double rightX = *m_Engine.m_XCoords.SafeAt(m_Engine.m_RightIndex);
    // The old right X is looked up again; if it isn't finite or no index is found, the view runs
    // to the last point.
    int32_t right = std::isfinite(rightX) ? m_Engine.NearestIndex(rightX) : -1;
    if (right < 0) right = m_Engine.m_Settings.size - 1;
    m_Engine.m_LeftIndex = left;
    m_Engine.m_RightIndex = right;
    OnViewMoved();
}

// The width is measured from the left edge, which stays: with the left edge at X 100, a dx of 50
// looks for the point at 150 and makes it the right edge.
void CBelvarCtrl::SetMathdx(double dx) {
    if (m_Engine.m_Settings.size < 2 || !std::isfinite(dx)) return;
    const int32_t right = m_Engine.NearestIndex(*m_Engine.m_XCoords.SafeAt(m_Engine.m_LeftIndex) + dx);
    if (right < 0 || right == m_Engine.m_RightIndex) return;
    m_Engine.m_RightIndex = right;
    OnViewMoved();
}

void CBelvarCtrl::SetMathrx(double x) {
    if (m_Engine.m_Settings.size < 2 || !std::isfinite(x)) return;
    const int32_t right = m_Engine.NearestIndex(x);
    if (right < 0 || right == m_Engine.m_RightIndex) return;
    m_Engine.m_RightIndex = right;
    OnViewMoved();
}

// Common end of SetMathlx, SetMathdx and SetMathrx, called after the indices have changed. Unlike
// OnXRangeChanged it doesn't set the modified flag.
void CBelvarCtrl::OnViewMoved() {
    m_Engine.NeutraliseMouseEvent();
    MarkVisibleCurvesChanged();
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
}

// ---- Y window and limits

bool CBelvarCtrl::IsLogY() const {
    return m_Engine.m_Settings.type_y_axis == 1;
}

// A bottom that isn't finite, or isn't above 0 on a logarithmic scale, is refused: ScaleToMathY is
// called instead of MathYToScale, and no redraw or modified flag follows. A bottom below m_UporNis
// is raised to it, whether or not m_MakeUpor is on.
void CBelvarCtrl::OnMathlyChanged() {
    if (!std::isfinite(m_Engine.m_Mathly) || (IsLogY() && m_Engine.m_Mathly <= 0)) {
        m_Engine.ScaleToMathY();
        return;
    }
    if (m_Engine.m_Mathly < m_UporNis) m_Engine.m_Mathly = m_UporNis;
    FitYWindowUnderLimit();
}

void CBelvarCtrl::OnMathdyChanged() {
    if (!std::isfinite(m_Engine.m_Mathdy) || (IsLogY() && m_Engine.m_Mathdy <= 0)) {
        m_Engine.ScaleToMathY();
        return;
    }
    FitYWindowUnderLimit();
}

// Keeps the bottom and cuts the height: with the upper limit at 100, a bottom of 40 and a height
// of 80 would reach 120, so the height becomes 60. MathYToScale has to follow the cut, or it would
// work from the uncut height.
void CBelvarCtrl::FitYWindowUnderLimit() {
    if (m_UporVerh < m_Engine.m_Mathly + m_Engine.m_Mathdy)
        m_Engine.m_Mathdy = m_UporVerh - m_Engine.m_Mathly;
    m_Engine.MathYToScale();
    MarkVisibleCurvesChanged();
    InvalidateControl();
    SetModifiedFlag();
}

// The block holds the Y limits in units of the scale, the properties in plain values: on a
// logarithmic scale 1000 is stored as 3, and FromScaleY turns 3 back into 1000. There the value
// must be positive.
double CBelvarCtrl::ToScaleY(double v) const {
    return IsLogY() ? std::log10(v) : v;
}

double CBelvarCtrl::FromScaleY(double v) const {
    return IsLogY() ? std::pow(10.0, v) : v;
}

void CBelvarCtrl::OnUporVerhChanged() {
    Struct_belvar& s = m_Engine.m_Settings;
    const double v = m_UporVerh;
    if (!std::isfinite(v) || !(v > m_UporNis + m_UporDelta)) {
        m_UporVerh = FromScaleY(s.upor_up);
        return;
    }
    if (s.make_upor) {
        if (v < m_Engine.m_Mathly) {
            m_Engine.m_Mathly = m_UporNis;
            m_Engine.m_Mathdy = v - m_UporNis;
        } else if (v < m_Engine.m_Mathly + m_Engine.m_Mathdy) {
            m_Engine.m_Mathdy = v - m_Engine.m_Mathly;
        }
    }
    s.upor_up = ToScaleY(v);
    m_Engine.MathYToScale();
    SetModifiedFlag();
}

// Mirror of OnUporVerhChanged for the lower limit. With a window of 10..60 and an upper limit of
// 100, a new lower limit of 30 gives 30..60, while 70 lies above the whole window and gives
// 70..100.
void CBelvarCtrl::OnUporNisChanged() {
    Struct_belvar& s = m_Engine.m_Settings;
    const double v = m_UporNis;
    if (!std::isfinite(v) || !(m_UporVerh > v + m_UporDelta)) {
        m_UporNis = FromScaleY(s.upor_down);
        return;
    }
    if (s.make_upor && v > m_Engine.m_Mathly) {
        // The top has to be worked out before m_Mathly moves, since it is the sum of bottom and
        // height.
        const double top = m_Engine.m_Mathly + m_Engine.m_Mathdy;
        m_Engine.m_Mathdy = v > top ? m_UporVerh - v : top - v;
        m_Engine.m_Mathly = v;
    }
    s.upor_down = ToScaleY(v);
    m_Engine.MathYToScale();
    SetModifiedFlag();
}

// The distance must be positive: it keeps the two limits apart, and OnTypeYAxisChanged uses it as
// the window's bottom when a logarithmic scale can't take the present one.
void CBelvarCtrl::OnUporDeltaChanged() {
    if (std::isfinite(m_UporDelta) && m_UporDelta > 0) {
        m_Engine.m_Settings.upor_delta = ToScaleY(m_UporDelta);
        SetModifiedFlag();
    } else {
        m_UporDelta = FromScaleY(m_Engine.m_Settings.upor_delta);
    }
}

void CBelvarCtrl::OnMakeUporChanged() {
    m_MakeUpor = m_MakeUpor != 0 ? 1 : 0;
    if (m_MakeUpor != m_Engine.m_Settings.make_upor) {
        m_Engine.m_Settings.make_upor = m_MakeUpor;
        m_Engine.ApplyYLimits();
    }
    SetModifiedFlag();
}

void CBelvarCtrl::OnTypeYAxisChanged() {
    m_Engine.m_TypeYAxis = std::clamp(m_Engine.m_TypeYAxis, 0, 1);
    if (m_Engine.m_TypeYAxis == m_Engine.m_Settings.type_y_axis) return;
    // IsLogY reads the type from the block, so the block must change before anything below
    // converts a value.
    m_Engine.m_Settings.type_y_axis = m_Engine.m_TypeYAxis;
    // Zero and negative values have no logarithm, so such a bottom is replaced: -5 becomes 0.1
    // when m_UporDelta is 0.1.
    if (m_Engine.m_TypeYAxis == 1 && m_Engine.m_Mathly <= 0) m_Engine.m_Mathly = m_UporDelta;
    m_Engine.MathYToScale();
    SetModifiedFlag();
    InvalidateControl();
}

// ---- colours, fonts, switches

void CBelvarCtrl::OnTypeAbsChanged() {
    m_Engine.m_Settings.type_abs = m_TypeAbs;
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::OnFontNameChanged() {
    copyText(m_Engine.m_Settings.font_name, m_FontName);
    m_Engine.m_FontChanged = true;
    SetModifiedFlag();
}

void CBelvarCtrl::OnFontSizeChanged() {
    m_FontSize = std::clamp(m_FontSize, 8, 30);
    m_Engine.m_Settings.font_size = m_FontSize;
    m_Engine.m_Settings.update |= kUpdateFonts;
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::OnShowScalePropPageChanged() {
    m_Engine.m_Settings.show_scale_prop_page = m_ShowScalePropPage;
    SetModifiedFlag();
}

void CBelvarCtrl::OnSpectrChanged() {
    m_Engine.m_Spectr = m_Engine.m_Spectr > 0 ? 1 : 0;
    SetModifiedFlag();
}

// ---- texts

void CBelvarCtrl::OnTextYAxisChanged() {
    AxisRecord* axis = firstMainSideAxis(m_Engine.m_Settings);
    // The cleaning is done on a copy, so m_TextYAxis keeps the host's text, unlike m_TextXAxis.
    // One comma at the end is dropped and the blanks before it too: "Pressure , " is stored as
    // "Pressure". Without a Side 0 axis only the property holds the text.
    std::u16string t = trimmed(m_TextYAxis);
    if (!t.empty() && t.back() == u',') t = trimmed(std::u16string_view(t).substr(0, t.size() - 1));
    if (axis) copyText(axis->Text, t);
    SetModifiedFlag();
}

void CBelvarCtrl::OnTextXAxisChanged() {
    m_TextXAxis = trimmed(m_TextXAxis);
    copyText(m_Engine.m_Settings.text_x_axis, m_TextXAxis);
    SetModifiedFlag();
}

// Selects one of nine comment slots and loads it into m_CommentSTR; OnCommentSTRChanged writes
// back to the slot selected here.
void CBelvarCtrl::OnCommentIndChanged() {
    m_CommentInd = std::clamp(m_CommentInd, 0, 8);
    m_CommentSTR = m_Comments[static_cast<std::size_t>(m_CommentInd)];
    SetModifiedFlag();
}

void CBelvarCtrl::OnCommentSTRChanged() {
    m_CommentSTR = trimmed(m_CommentSTR);
    m_Comments[static_cast<std::size_t>(std::clamp(m_CommentInd, 0, 8))] = m_CommentSTR;
    SetModifiedFlag();
}

void CBelvarCtrl::OnTextHeaderPropertyChanged() {
    if (!m_Engine.m_TextHeader.empty()) {
        const std::size_t lf = m_Engine.m_TextHeader.find(u'\n');
        if (lf != std::u16string::npos) m_Engine.m_TextHeader.resize(lf);
        if (m_Engine.m_TextHeader.size() > kBelvarTextUnits - 1)
            m_Engine.m_TextHeader.resize(kBelvarTextUnits - 1);
    }
    // The header is cut before this comparison: a text longer than the caption can hold would
    // differ from its stored copy each time and cause a redraw on every set.
    if (std::u16string_view(m_Engine.m_Settings.caption) != m_Engine.m_TextHeader) {
        copyText(m_Engine.m_Settings.caption, m_Engine.m_TextHeader);
        InvalidateControl();
    }
    SetModifiedFlag();
}

void CBelvarCtrl::OnTextHeaderChanged() {
    InvalidateControl();
}

// ---- get/set properties over the block

int32_t CBelvarCtrl::GetShowLegend() {
    return m_Engine.m_Settings.showLegend;
}

void CBelvarCtrl::SetShowLegend(int32_t v) {
    m_Engine.m_Settings.showLegend = std::clamp(v, 0, 2);
    InvalidateControl();
    SetModifiedFlag();
}

int32_t CBelvarCtrl::GetGraphAxis() {
    return m_Engine.m_Settings.graph_axis[CurrentCurve()];
}

void CBelvarCtrl::SetGraphAxis(int32_t v) {
    v = std::clamp(v, 0, 3);
    int32_t& axis = m_Engine.m_Settings.graph_axis[CurrentCurve()];
    if (v == axis) return;
    axis = v;
    // The reference above has already put the new axis into the block, which UpdateAxisUse and
    // AssignCurveColors need to find there.
    m_Engine.UpdateAxisUse();
    m_Engine.AssignCurveColors();
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

int32_t CBelvarCtrl::GetGraphType() {
    return m_Engine.m_Settings.graph_type_info[CurrentCurve()];
}

void CBelvarCtrl::SetGraphType(int32_t v) {
    v = std::clamp(v, 0, 3);
    int32_t& type = m_Engine.m_Settings.graph_type_info[CurrentCurve()];
    if (v == type) return;
    type = v;
    m_Engine.AssignCurveColors();
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

int32_t CBelvarCtrl::GetDrawHeader() {
    return m_Engine.m_DrawHeader;
}

// Any non-zero value switches the header on, so a host's -1 for true works here.
// SetStaticWidthAxis takes only 1 as on, and SetShowCursor only values above 0.
void CBelvarCtrl::SetDrawHeader(int32_t v) {
    m_Engine.m_DrawHeader = v != 0 ? 1 : 0;
    if (m_Engine.m_DrawHeader != m_Engine.m_Settings.draw_header) {
        m_Engine.m_Settings.draw_header = m_Engine.m_DrawHeader;
        if (!m_Engine.m_TextHeader.empty()) InvalidateControl();
    }
    SetModifiedFlag();
}

int32_t CBelvarCtrl::GetStaticWidthAxis() {
    return m_StaticAxisWidth ? 1 : 0;
}

void CBelvarCtrl::SetStaticWidthAxis(int32_t v) {
    m_StaticAxisWidth = v == 1;
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

int32_t CBelvarCtrl::GetShowCursor() {
    return m_Engine.m_Settings.showCursor;
}

void CBelvarCtrl::SetShowCursor(int32_t v) {
    m_Engine.m_Settings.showCursor = v > 0 ? 1 : 0;
    InvalidateControl();
    SetModifiedFlag();
}

int32_t CBelvarCtrl::GetLeftBorderGrid() {
    return m_Engine.m_Settings.left_x;
}

// A value outside 0..left_x + width_x is ignored: with left_x 60 and width_x 500, 560 is taken and
// 561 is not. What is stored is a request, while GetLeftBorderGrid reads left_x, so the new value
// needn't read back at once.
void CBelvarCtrl::SetLeftBorderGrid(int32_t v) {
    if (v < 0 || v > m_Engine.m_Settings.left_x + m_Engine.m_Settings.width_x) return;
    m_LeftBorderRequest = v;
    InvalidateControl();
    SetModifiedFlag();
}

int32_t CBelvarCtrl::GetLegendSize() {
    return m_Engine.m_Settings.fontSizeLegend;
}

void CBelvarCtrl::SetLegendSize(int32_t v) {
    m_Engine.m_Settings.fontSizeLegend = std::clamp(v, 8, 30);
    m_Engine.m_Settings.update |= kUpdateFonts;
    InvalidateControl();
    SetModifiedFlag();
}

int32_t CBelvarCtrl::GetEnableBoundaryXvalues() {
    return m_BoundaryXValues ? 1 : 0;
}

void CBelvarCtrl::SetEnableBoundaryXvalues(int32_t v) {
    m_BoundaryXValues = v != 0;
}
