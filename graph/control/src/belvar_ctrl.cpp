/*
 * Sets up the control and keeps its properties, the engine's settings block and the picture in
 * step. The constructor fills the block from the property defaults, has the engine build its scale
 * and arrays, and only then copies the block to the pending one. After that, a colour or cursor
 * notification carries the changed property into the block, while size and number changes go
 * through the engine; both kinds ask for a repaint and mark the control modified. Calls from a
 * host pass a thread check and a lock first. The colour and rounding helpers keep no state.
 */
#include "belvar.h"

#include "graphsettings/TextFunctions.h"
#include "graphui/UiTexts.h"
#include "varnik/os/log.h"
#include "varnik/translation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace varnik::com;

// ---- settings block and colours

namespace {

// The groups of the settings block, [from, to) by field; what lies between
// two groups is reserved.
struct BlockRange {
    // Half-open byte offsets: the byte at `to` belongs to whatever follows the group.
    std::size_t from, to;
};
#define BELVAR_RANGE(first, end)                                                                             \
    BlockRange {                                                                                             \
        offsetof(Struct_belvar, first), offsetof(Struct_belvar, end)                                         \
    }
// The ranges rely on the field order of Struct_belvar. A field put into a gap between two groups
// is not copied until a range covers it, and moving a boundary field changes what its group takes
// in.
constexpr BlockRange kBlockGroups[] = {
    BELVAR_RANGE(sizeofgrid, reserved1),        // header fields
    BELVAR_RANGE(font_size, type_grf),          // sizes, counts and indices
    BELVAR_RANGE(type_grf, padding1),           // per-curve arrays, axis types, view
    BELVAR_RANGE(math_width_y, reserved3),      // the Y window height
    BELVAR_RANGE(math_min_y, reserved4),        // the Y window, limits and X range
    BELVAR_RANGE(frm1, graph_color),            // texts
    BELVAR_RANGE(graph_color, axis),            // colours and switches
    BELVAR_RANGE(axis, windows),                // the 4 value-axis records
    BELVAR_RANGE(windows, fontSizeLegend),      // the 99 additional windows
    BELVAR_RANGE(fontSizeLegend, cursors),      // legend font, curve types, legend and cursor switches
    BELVAR_RANGE(cursors, flagUsingAddCursors), // the 240 cursor records
    BlockRange{offsetof(Struct_belvar, flagUsingAddCursors), offsetof(Struct_belvar, padding2)},
};
#undef BELVAR_RANGE

uint32_t channel(COLORREF c, int shift) {
    return (c >> shift) & 0xFF;
}

// Text that is too long is cut to leave room for the terminator, so the result ends in a zero in
// every case. Units after the terminator keep their old content.
void copyText(char16_t (&out)[kBelvarTextUnits], std::u16string_view text) {
    const std::size_t n = std::min<std::size_t>(text.size(), kBelvarTextUnits - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

} // namespace

// Bytes outside the groups keep what the destination held. memmove also allows both references to
// name the same block.
void CopySettingsBlock(Struct_belvar& destination, const Struct_belvar& source) {
    auto* d = reinterpret_cast<unsigned char*>(&destination);
    const auto* s = reinterpret_cast<const unsigned char*>(&source);
    for (const BlockRange& r : kBlockGroups)
        std::memmove(d + r.from, s + r.from, r.to - r.from);
}

// Works on magnitudes in 64 bits and puts the sign back afterwards, so halves round away from
// zero: 7 x 50 / 100 gives (350 + 50) / 100 = 4, and -7 gives -4. A zero divisor or a result
// beyond 32 bits answers -1, which a caller can't tell from a true -1.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t p = int64_t(a) * b;
    const int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -int64_t(c) : int64_t(c);
    const int64_t q = (ap + ac / 2) / ac;
    const int64_t r = ((p < 0) != (c < 0)) ? -q : q;
    if (r > INT32_MAX || r < INT32_MIN) return -1;
    return static_cast<int32_t>(r);
}

COLORREF DarkenColor(COLORREF colour, double x) {
    // Written as a negated test so that a NaN also returns the colour unchanged.
    if (!(x > 0 && x <= 1)) return colour;
    COLORREF out = colour & 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const uint32_t c = channel(colour, shift);
        // A channel of 200 with x = 0.25 becomes 150; 255 with x = 0.3 comes to 178.5 and is cut
        // to 178.
        out |= static_cast<uint32_t>(c - c * x) << shift;
    }
    return out;
}

COLORREF DimColorPercent(COLORREF colour, int percent) {
    COLORREF out = colour & 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const int32_t c = static_cast<int32_t>(channel(colour, shift));
        // A negative percent brightens, which is why the upper limit is needed: 255 at -20 gives
        // 255 + 51 = 306, held at 255. At 50 percent, 255 loses the rounded 128 and becomes 127.
        const int32_t v = std::clamp(c - MulDiv(c, percent, 100), 0, 255);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

// ---- construction

CBelvarCtrl::CBelvarCtrl() : COleControl(belvarApp()), m_UiThread(std::this_thread::get_id()) {
    SetTranslationContext(u"");
    const UiTexts& texts = GetUiTexts();
    m_Engine.NeutraliseMouseEvent();
    for (graphengine::AxisRange& r : m_Engine.m_AxisRanges)
        r = graphengine::AxisRange{};

    // The block made to agree with the property defaults.
    Struct_belvar& s = m_Engine.m_Settings;
    s.size = m_Engine.m_Size;
    s.number = m_Engine.m_Number;
    s.position_of_cursor = m_Engine.m_Px;
    s.ind = m_Ind;
    s.make_upor = m_MakeUpor;
    s.spectr = m_Engine.m_Spectr;
    s.sizeofgrid = kBelvarBlockSize;
    const std::u16string& signal = texts[UiText::kSignal];
    // All kBelvarMaxGraphs curves get defaults, not just the first Number, so curves beyond the
    // current number have settings too. The palette repeats once its colours run out.
    for (int k = 0; k < kBelvarMaxGraphs; ++k) {
        s.valid[k] = m_Valid;
        s.type_fill[k] = m_TypeFill;
        s.type_grf[k] = m_TypeGrf;
        s.line_width[k] = m_LineWidth;
        s.graph_axis[k] = 0;
        s.type_line[k] = m_TypeLine;
        copyText(s.graph_text[k], signal + u" " + varnik::os::utf8ToUtf16(std::to_string(k)));
        s.graph_color[k] = kBelvarPalette[k % kBelvarPaletteSize];
        copyText(s.frm2[k], u"y=%7.2f");
    }
    s.type_abs = m_TypeAbs;
    s.type_x_axis = m_Engine.m_TypeXAxis;
    s.type_y_axis = m_Engine.m_TypeYAxis;
    s.x_first = m_Engine.m_Xfirst;
    s.x_end = m_Engine.m_Xend;
    s.upor_delta = m_UporDelta;
    s.upor_up = m_UporVerh;
    s.upor_down = m_UporNis;
    s.math_min_y = m_Engine.m_Mathly;
    s.math_width_y = m_Engine.m_Mathdy;
    // Has to follow the loop, which gave curve 0 a palette colour; the property's colour replaces
    // it.
    s.graph_color[0] = m_ClrGrf;
    s.fon_color = m_Engine.m_ClrFon;
    s.grid_color = m_Engine.m_ClrGrd;
    s.cursor_color = m_Engine.m_ClrCrs;
    s.digits_color = m_Engine.m_ClrDig;
    s.legend_color = m_Engine.m_ClrLeg;
    s.font_size = s.fontSizeLegend = m_FontSize;
    s.show_scale_prop_page = m_ShowScalePropPage;
    s.alt_coords = m_Engine.m_AltCoords;
    copyText(s.font_name, m_FontName);
    s.caption[0] = 0;
    s.text_x_axis[0] = 0;
    s.left_x = 16;
    s.right_x = 0;
    s.top_y = 16;
    s.bottom_y = m_FontSize + 4;
    s.cursor_x = 0;
    s.width_x = 100;
    s.height_y = 100;
    s.timer = 0;
    s.update = static_cast<int32_t>(graphengine::kUpdateView);
    // Only curve 0 is flagged as having new data here; the curves pass reads and clears these
    // flags curve by curve.
    m_Engine.m_NewData[0] = 1;
    copyText(s.frm1, u"x=%7.2f");
    s.axis[0].Side = 0;
    s.axis[0].UseAxis = 1;
    s.axis[0].Text[0] = 0;
    // Reads the digits colour out of the block, so it must come after that field is set above.
    // OnClrDigChanged keeps the two equal later on.
    s.axis[0].Color = s.digits_color;
    for (int k = 1; k < kBelvarAxisCount; ++k) {
        s.axis[k].Side = k;
        s.axis[k].UseAxis = 0;
    }
    m_Engine.UpdateScaleY();

    // The buffers for Size points of Number curves; without memory the
    // control goes on with empty buffers.
    m_Engine.AxisX_CreateArrays();
    m_Engine.m_DrawnColumns.resize(static_cast<std::size_t>(m_Engine.m_Number));
    // Overwrites the m_Valid value given in the loop above: every curve starts out valid.
    for (int k = 0; k < kBelvarMaxGraphs; ++k)
        s.valid[k] = 1;
    // Copied last, so that the pending block starts equal to the finished one in all the copied
    // groups.
    CopySettingsBlock(m_Engine.m_PendingSettings, m_Engine.m_Settings);

    for (auto& c : m_Comments)
        c.clear();
    m_CommentInd = 0;
    m_TextBuffer.reserve(1024);
    m_FileFilter = BuildFileDialogFilter(texts);
    SetClearColor(m_Engine.m_ClrFon);
}

CBelvarCtrl::~CBelvarCtrl() = default;

// ---- dispatch

HRESULT CBelvarCtrl::invoke(DispId id, uint16_t flags, std::span<Variant> args, Variant* result) {
    // The thread is checked before the lock, so a call from a foreign thread is refused at once
    // instead of waiting. The mutex is recursive, so a call that comes back into invoke on the
    // same thread doesn't block itself.
    if (std::this_thread::get_id() != m_UiThread) return kRpcWrongThread;
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    return COleControl::invoke(id, flags, args, result);
}

void CBelvarCtrl::DoPropExchange(CPropExchange* pPX) {
    // The version goes first, as usual in MFC persistence, so that it is known when the properties
    // after it are exchanged.
    ExchangeVersion(pPX, kBelvarVersion);
    COleControl::DoPropExchange(pPX);
}

// ---- notifications

void CBelvarCtrl::OnSizeChanged() {
    m_Engine.ChangeSize(m_Engine.m_Size);
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::OnNumberChanged() {
    m_Engine.ChangeNumber(m_Engine.m_Number);
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::SetClearColor(COLORREF colour) {
    // Red sits in the low byte, so 0x000000FF gives 1, 0, 0 with full alpha.
    m_ClearColor = {static_cast<float>(colour & 0xFF) / 255.0f,
                    static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                    static_cast<float>((colour >> 16) & 0xFF) / 255.0f, 1.0f};
}

void CBelvarCtrl::OnClrFonChanged() {
    m_Engine.m_Settings.fon_color = m_Engine.m_ClrFon;
    // The clear colour is a separate float copy and would stay at the old background without this
    // call.
    SetClearColor(m_Engine.m_ClrFon);
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::OnClrGrfChanged() {
    // The property colours the curve the block's index names. The clamp keeps the write inside the
    // array: an index of -1 colours curve 0.
    const int k = std::clamp(m_Engine.m_Settings.ind, 0, kBelvarMaxGraphs - 1);
    m_Engine.m_Settings.graph_color[k] = m_ClrGrf;
    if (!m_Engine.IsUserColored(k)) m_Engine.MarkUserColor(k);
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::OnClrGrdChanged() {
    m_Engine.m_Settings.grid_color = m_Engine.m_ClrGrd;
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::OnClrCrsChanged() {
    m_Engine.m_Settings.cursor_color = m_Engine.m_ClrCrs;
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::OnClrDigChanged() {
    m_Engine.m_Settings.digits_color = m_Engine.m_ClrDig;
    // Only the first axis on side 0 takes the digits colour; further axes keep their own.
    for (AxisRecord& a : m_Engine.m_Settings.axis)
        if (a.Side == 0) {
            a.Color = m_Engine.m_ClrDig;
            break;
        }
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::OnClrLegChanged() {
    m_Engine.m_Settings.legend_color = m_Engine.m_ClrLeg;
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    InvalidateControl();
    SetModifiedFlag();
}

void CBelvarCtrl::OnPxChanged() {
    // With 1000 points the cursor is held to 0..999. The inner max covers a size of 0, where the
    // upper limit would fall below the lower one, which std::clamp doesn't allow. Unlike the
    // colour handlers, this one sets no update bit.
    m_Engine.m_Px = std::clamp(m_Engine.m_Px, 0, std::max(m_Engine.m_Settings.size - 1, 0));
    m_Engine.m_Settings.position_of_cursor = m_Engine.m_Px;
    InvalidateControl();
    SetModifiedFlag();
}
