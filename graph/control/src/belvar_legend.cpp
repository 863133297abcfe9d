// Belvar's header and legend. The formats come from hosts and settings
// files: they reach the number conversion only through FormatValueText
// (one floating conversion, the rest literal).
#include "belvar_legend.h"

#include "belvar_colours.h"
#include "graphengine/GraphEngine.h"

#include "graphsettings/TextFunctions.h"
#include "graphui/UiTexts.h"
#include "report/Report.h"
#include "varnik/os/text.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include "belvar_glhelpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace belvargl;

namespace {

std::u16string formatValue(const char16_t* format, double v) {
    return varnik::os::utf8ToUtf16(FormatValueText(varnik::os::utf16ToUtf8(format), v));
}

} // namespace

std::u16string BelvarLegend::XText(Struct_belvar& s, double x) {
    // With alt_coords at 2 the X value is shown as a time and frm1 is neither used nor filled in.
    if (s.alt_coords == 2) return FormatTimeText(CKytTime(x), u"HH:mm:ss dd/MM/yyyy", 0.001, false);
    // The default is written into the settings block itself, which is why the block is not const
    // here. The eight characters are followed by the terminator at index 8; a value of 1.23456
    // then reads "x = 1.23".
    if (s.frm1[0] == 0) {
        const std::u16string_view standard = u"x = %.3g";
        std::copy(standard.begin(), standard.end(), s.frm1);
        s.frm1[standard.size()] = 0;
    }
    return formatValue(s.frm1, x);
}

namespace {

// A curve's name before its item: the name takes the place of the format's
// own label when that is the default one ("y", or none), and comes before
// it otherwise ("name: U=%g V"). The name is text, never part of a format.
struct NamedFormat {
    std::u16string prefix, format;
};
NamedFormat namedFormat(std::u16string_view format, std::u16string_view name) {
    if (name.empty()) return {u"", std::u16string(format)};
    const std::size_t percent = format.find(u'%');
    const std::u16string_view label = format.substr(0, percent);
    const std::size_t last = label.find_last_not_of(u" =");
    const std::u16string_view core =
        last == std::u16string_view::npos ? std::u16string_view() : label.substr(0, last + 1);
    // For the name "Pump" and the format "y = %.2f" the label is "y = " and its core "y", so the
    // prefix becomes "Pump = " and the format "%.2f". With "U=%g V" the core is "U", so the whole
    // format stays behind "Pump: ".
    if (core.empty() || core == u"y" || core == u"Y")
        return {std::u16string(name) + std::u16string(label.substr(core.size())),
                percent == std::u16string_view::npos ? std::u16string()
                                                     : std::u16string(format.substr(percent))};
    return {std::u16string(name) + u": ", std::u16string(format)};
}

} // namespace

// The curve number indexes graph_text and frm2 unchecked, so the caller keeps it in range; Layout
// does so by clamping its count to kBelvarMaxGraphs.
std::u16string BelvarLegend::ItemText(const Struct_belvar& s, int curve, double v) {
    // The name every curve starts with ("signal 3") is no name of the host's.
    const std::u16string name(s.graph_text[curve]);
    const std::u16string unnamed =
        GetUiTexts()[UiText::kSignal] + u" " + varnik::os::utf8ToUtf16(std::to_string(curve));
    const NamedFormat f = namedFormat(s.frm2[curve], name == unnamed ? std::u16string() : name);
    // NaN, infinities and magnitudes from FLT_MAX up count as no data. Magnitudes up to FLT_MIN
    // are set to plain zero, which also keeps a negative zero from printing with a sign.
    if (std::isfinite(v) && std::fabs(v) < double(FLT_MAX)) {
        if (std::fabs(v) <= double(FLT_MIN)) v = 0;
        return f.prefix + formatValue(f.format.c_str(), v);
    }
    // The part of the format before its first percent sign is kept and the rest dropped, so a unit
    // after the value does not follow the no-data text.
    return f.prefix + f.format.substr(0, f.format.find(u'%')) + GetUiTexts()[UiText::kNoData];
}

LegendLayout BelvarLegend::Layout(Struct_belvar& s, const LegendReadings& readings,
                                  const Measure& measure) const {
    LegendLayout out;
    // The layout works down from the window's full height H, with q as the current baseline
    // counted upwards. For H = 600, a caption 20 high and an X text 15 high, q goes 600, 575, 555,
    // and one row of items ends at 550, giving a top border of 50.
    const int32_t H = s.bottom_y + s.height_y + s.top_y;
    int32_t q = H, sp = 5;
    if (s.draw_header && s.caption[0]) {
        out.caption = s.caption;
        const TextExtent e = measure(true, out.caption);
        sp = e.height / 5 >= 6 ? e.height / 5 : 5;
        q = H - e.height - sp;
        out.captionX = s.left_x + (s.width_x - e.width) / 2;
        out.captionY = q;
        out.header = true;
    }
    out.rows = 1;
    // With the legend off the existing top border is handed back unchanged, even when a caption
    // was laid out.
    if (s.showLegend == 0) {
        out.topY = s.top_y;
        out.legend = false;
        return out;
    }
    out.legend = true;
    out.xText = XText(s, readings.x);
    const TextExtent xe = measure(false, out.xText);
    sp = std::max(sp, xe.height / 5);
    q = q - xe.height - sp;
    out.xX = s.left_x + 5;
    out.xY = q;
    // Rounding down to tens after adding 24 leaves a gap of 15 to 24 pixels after the text: a
    // width of 47 puts the next cell at 70.
    int32_t p = ((xe.width + 24) / 10) * 10;
    if (s.showLegend == 1) {
        const int count = std::clamp(s.number, 0, kBelvarMaxGraphs);
        for (int j = 0; j < count; ++j) {
            if (!s.valid[j]) continue;
            LegendItem item;
            item.curve = j;
            item.text = ItemText(s, j, readings.value ? readings.value(j) : NAN);
            item.colour = s.graph_color[j];
            const TextExtent e = measure(false, item.text);
            item.x = s.left_x + p + 5;
            item.y = q;
            out.n = e.height > 12 ? 12 : 10;
            out.bx = float(s.left_x + s.width_x - out.n - 2);
            // Unlike the baselines, by is counted downwards from the window's top, because
            // OnToggle compares it with mouse points. For a text 16 high and a side of 12 it is 3.
            out.by = float(e.height - (e.height - out.n) / 2 - out.n + 1);
            // The right end of the row is kept free for the button: with a grid 400 wide and a
            // side of 12, an item reaching 383 no longer fits. Folded, the layout stops there;
            // unfolded, the item starts a new row without a second width check, so an overlong one
            // still gets a place.
            if (p + e.width >= s.width_x - out.n - 5) {
                if (!m_Expanded) {
                    out.stoppedEarly = true;
                    break;
                }
                if (out.rows == 5) {
                    out.stoppedEarly = true;
                    break;
                }
                ++out.rows;
                p = 0;
                q = q - sp - xe.height;
                item.x = s.left_x + 5;
                item.y = q;
            }
            p = ((e.width + p + 24) / 10) * 10;
            item.printed = m_Expanded || out.rows == 1;
            out.items.push_back(std::move(item));
        }
        q -= sp;
        // The button is needed when items were left out, and also when there are several rows, so
        // that they can be folded again.
        out.toggle = out.stoppedEarly || out.rows > 1;
    }
    out.topY = H - q;
    return out;
}

BelvarLegend::Outcome BelvarLegend::Draw(const LegendLayout& l, Struct_belvar& s, const Print& print) {
    Outcome out;
    if (l.header) print(true, l.captionX, l.captionY, s.legend_color, l.caption);
    // The button's place and visibility are stored before the early return, so hiding the legend
    // also stops OnToggle from answering for a button drawn earlier.
    m_Toggle = {l.bx, l.by, float(l.n)};
    m_ToggleShown = l.toggle;
    if (!l.legend) return out;
    print(false, l.xX, l.xY, s.legend_color, l.xText);
    for (const LegendItem& item : l.items)
        if (item.printed) print(false, item.x, item.y, item.colour, item.text);
    if (l.toggle) DrawToggle(s.fon_color);
    s.top_y = l.topY;
    // The update is requested just when the row count differs from the stored one. Asking on each
    // draw would make the control redraw without end.
    if (l.rows != s.number_of_strings_in_hat) {
        s.number_of_strings_in_hat = l.rows;
        s.update = int32_t(graphengine::kUpdateView);
        out.rowsChanged = true;
    }
    if (s.height_y < 40) s.height_y = 40;
    if (s.top_y != m_PrevTopBorder) {
        m_PrevTopBorder = s.top_y;
        out.topMoved = true;
    }
    return out;
}

bool BelvarLegend::OnToggle(int32_t x, int32_t y) const {
    // The square's edges count as inside. The whole square answers, though DrawToggle fills just a
    // triangle in half of it.
    return m_ToggleShown && x >= m_Toggle[0] && x <= m_Toggle[0] + m_Toggle[2] && y >= m_Toggle[1] &&
           y <= m_Toggle[1] + m_Toggle[2];
}

void BelvarLegend::ShowToggle(float x, float y, float side) {
    m_Toggle = {x, y, side};
    m_ToggleShown = true;
}

void BelvarLegend::DrawToggle(uint32_t background) const {
    const bool expanded = m_Expanded;
    const COLORREF c = DarkenColor(background, 0.4);
    glColour(c);
    const float bx = m_Toggle[0], by = m_Toggle[1], n = m_Toggle[2];
    glBegin(GL_TRIANGLES);
    // Unfolded, the triangle points down the window; folded, it points left.
    if (expanded) {
        glVertex2f(bx, by + n / 2);
        glVertex2f(bx + n, by + n / 2);
        glVertex2f(bx + n / 2, by + n);
    } else {
        glVertex2f(bx + n / 2, by);
        glVertex2f(bx + n / 2, by + n);
        glVertex2f(bx, by + n / 2);
    }
    glEnd();
}
