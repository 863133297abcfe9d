// Properties, their notifications, and the structural operations of the
// spectrogram model: the Size and Number changes, the first allocation, Reset
// and the application of settings a file reader filled.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "cindral/CindralModel.h"
#include "graphsettings/XmlValues.h"

namespace cindral {

namespace {

// Factor between one Number attempt and the next when memory does not suffice: 1000 rows become
// 618, then 381, the fraction dropped each time.
constexpr double kGoldenShrink = 0.6180339887498949;

// The field length N is deduced from the array itself, so a call cannot pass a capacity that
// disagrees with the settings structure.
template <std::size_t N> void setText(char16_t (&field)[N], std::u16string_view text) {
    CopyTextToField(text, field, N);
}

template <std::size_t N> std::u16string textOf(const char16_t (&field)[N]) {
    return std::u16string(FieldText(field, N));
}

// What a Number of rows costs: the image and the two drawing buffers, plus
// the per-row arrays.
uint64_t rowsCost(int64_t size, int64_t number) {
    // The 12 is one float in row_edges and one double in row_times. Both arrays hold Number + 1
    // entries, hence the extra 12 at the end. Widening to uint64_t before multiplying keeps large
    // products from overflowing 32 bits.
    return uint64_t(number) * (uint64_t(size) * 4 + uint64_t(2) * kDrawColumns * 4 + 12) + 12;
}

} // namespace

// One lock shared by every model in the module. It must be recursive because locked methods call
// each other: ResizeImage holds it while OnSizeChanged reaches applySizeChange, which takes it
// again. The function-local static is constructed on first use.
std::recursive_mutex& moduleLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Half of physical memory, but at most 4 GiB: a 6 GiB machine gets 3 GiB, a 16 GiB machine gets 4
// GiB. When sysconf cannot answer it returns a non-positive value, and the cap itself is used.
uint64_t DefaultMemoryBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    constexpr uint64_t kCap = uint64_t(4) << 30;
    if (pages <= 0 || pageSize <= 0) return kCap;
    return std::min<uint64_t>(uint64_t(pages) * uint64_t(pageSize) / 2, kCap);
}

std::u16string FilterReadoutFormat(std::u16string_view format) {
    std::u16string out(format);
    int conversions = 0;
    std::size_t i = 1;
    while (i < out.size()) {
        if (out[i] != u'%') {
            ++i;
            continue;
        }
        // An escaped percent sign is literal text, so the pair is stepped over without counting as
        // a conversion.
        if (i + 1 < out.size() && out[i + 1] == u'%') {
            i += 2;
            continue;
        }
        ++conversions;
        // Three conversions are let through. From the fourth on the percent sign is doubled, so a
        // printf-style formatter prints it as text instead of fetching an argument. The extra ++i
        // moves past the inserted character so the same sign is not met again.
        if (conversions >= 4) {
            out.insert(out.begin() + std::ptrdiff_t(i), u'%');
            ++i;
        }
        i += 3;
    }
    // The length is limited after the loop because each doubled sign makes the string one
    // character longer.
    if (out.size() > 199) out.resize(199);
    return out;
}

// Property values are laid over the initialised settings, so FillSettingsFromProperties has to
// come second. No image exists yet: the buffers come from AllocateBuffers or from a Size or Number
// change.
CCindralModel::CCindralModel() : memoryBudget_(DefaultMemoryBudget()) {
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    InitConstructedSpectrogramSettings(&settings);
    FillSettingsFromProperties();
    delta_t_days = m_DeltaT / 86400;
    current_row = -1;
}

// These buffers are released explicitly so that it happens under the lock; the implicit
// destruction of members runs after the guard is gone.
CCindralModel::~CCindralModel() {
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    image.reset();
    column_resize.reset();
    row_order.reset();
    rgb_cells.reset();
}

// Hooks are optional, and an empty std::function would throw when called, so each call tests its
// hook first.
void CCindralModel::invalidate() const {
    if (hooks.invalidate) hooks.invalidate();
}

// The flag is set before the hook runs, so a hook that reads the model already sees it as
// modified.
void CCindralModel::markModified() {
    modified = true;
    if (hooks.setModified) hooks.setModified();
}

void CCindralModel::trace(const std::string& text) const {
    if (hooks.trace) hooks.trace(text);
}

// Takes no lock itself; the constructor calls it while holding one. Doubles are narrowed to float
// here, so settings may differ slightly from the properties. The colour window starts out equal to
// the y window, not to m_ColorMin and m_ColorWidth.
void CCindralModel::FillSettingsFromProperties() {
    settings.x_first = float(m_Xfirst);
    settings.x_end = float(m_Xend);
    settings.math_min_x = float(m_Mathlx);
    settings.math_width_x = float(m_Mathdx);
    settings.math_min_y = float(m_Mathly);
    settings.math_width_y = float(m_Mathdy);
    settings.delta_t = float(m_DeltaT);
    settings.reference = float(m_Reference);
    settings.size = m_Size;
    settings.number = m_Number;
    settings.black = m_Black;
    settings.type_abs = m_TypeAbs;
    settings.font_size = m_FontSize;
    settings.type_x_axis = m_TypeXAxis;
    settings.type_y_axis = m_TypeYAxis;
    settings.type_y_data = m_TypeYData;
    settings.alt_coords = m_AltCoords;
    settings.digits_color = m_ClrDig;
    settings.fon_color = m_ClrFon;
    settings.grid_color = m_ClrGrd;
    settings.legend_color = m_ClrLeg;
    setText(settings.font_name, m_FontName);
    setText(settings.text_x_axis, m_TextXAxis);
    setText(settings.text_y_axis, m_TextYAxis);
    settings.px = m_Px;
    settings.py = m_Py;
    settings.color_min = float(m_Mathly);
    settings.color_width = float(m_Mathdy);
    setText(settings.m_sfrm2, kDefaultReadoutFormat);
    settings.left_x = 30;
    settings.width_x = 300;
}

// Copies ranges, dimensions, colours and the time step again, and sets the colour window back to
// the y window. Texts, fonts, axis types and the cursor keep what settings already holds. No hook
// is called and the model is not marked modified.
void CCindralModel::SettingsAfterPropertyExchange() {
    std::lock_guard<std::recursive_mutex> guard(moduleLock());
    settings.x_first = float(m_Xfirst);
    settings.x_end = float(m_Xend);
    settings.math_min_x = float(m_Mathlx);
    settings.size = m_Size;
    settings.number = m_Number;
    settings.digits_color = m_ClrDig;
    settings.fon_color = m_ClrFon;
    settings.grid_color = m_ClrGrd;
    settings.legend_color = m_ClrLeg;
    settings.math_width_x = float(m_Mathdx);
    settings.math_min_y = float(m_Mathly);
    settings.math_width_y = float(m_Mathdy);
    settings.delta_t = float(m_DeltaT);
    settings.color_min = float(m_Mathly);
    settings.color_width = float(m_Mathdy);
}

// ---- notifications ---------------------------------------------------------------

#define CINDRAL_LOCKED std::lock_guard<std::recursive_mutex> guard(moduleLock())

// The pattern for the notifications below: the property already holds the new value, so correct it
// if needed, mirror it into settings, ask for a redraw where one is wanted, and mark the model
// modified.
void CCindralModel::OnXfirstChanged() {
    CINDRAL_LOCKED;
    settings.x_first = float(m_Xfirst);
    invalidate();
    markModified();
}
void CCindralModel::OnXendChanged() {
    CINDRAL_LOCKED;
    settings.x_end = float(m_Xend);
    invalidate();
    markModified();
}
// The palette is rebuilt after settings.black is stored and before the redraw is requested, so a
// hook that reads settings finds the new value.
void CCindralModel::OnBlackChanged() {
    CINDRAL_LOCKED;
    settings.black = m_Black;
    if (hooks.rebuildPalette) hooks.rebuildPalette();
    needs_layout = true;
    invalidate();
    markModified();
}
void CCindralModel::OnClrDigChanged() {
    CINDRAL_LOCKED;
    settings.digits_color = m_ClrDig;
    invalidate();
    markModified();
}
void CCindralModel::OnClrFonChanged() {
    CINDRAL_LOCKED;
    settings.fon_color = m_ClrFon;
    invalidate();
    markModified();
}
void CCindralModel::OnDeltaTChanged() {
    CINDRAL_LOCKED;
    // The float copy in settings is the last accepted step, so a refused value is replaced from
    // there and settings stays unchanged.
    if (!(m_DeltaT > 0))
        m_DeltaT = settings.delta_t; // also refuses NaN
    else
        settings.delta_t = float(m_DeltaT);
    // DeltaT is in seconds and 86400 seconds make a day. This follows the check, so it is computed
    // from the accepted step.
    delta_t_days = m_DeltaT / 86400;
    invalidate();
    markModified();
}
void CCindralModel::OnClrLegChanged() {
    CINDRAL_LOCKED;
    settings.legend_color = m_ClrLeg;
    invalidate();
    markModified();
}
void CCindralModel::OnClrGrdChanged() {
    CINDRAL_LOCKED;
    settings.grid_color = m_ClrGrd;
    invalidate();
    markModified();
}
void CCindralModel::OnMathlxChanged() {
    CINDRAL_LOCKED;
    settings.math_min_x = float(m_Mathlx);
    invalidate();
    markModified();
}
void CCindralModel::OnMathdxChanged() {
    CINDRAL_LOCKED;
    // The right end may not pass Xend less half a point step; one point has no step.
    const double halfStep = m_Size > 1 ? (m_Xend - m_Xfirst) * 0.5 / (m_Size - 1) : 0.0;
    const double end = m_Xend - halfStep;
    // With Xfirst 0, Xend 100 and Size 11, half a step is 5 and the limit is 95. A window starting
    // at 20 with width 90 would end at 110, so its width is cut to 75.
    if (m_Mathlx + m_Mathdx > end) m_Mathdx = end - m_Mathlx;
    settings.math_width_x = float(m_Mathdx);
    invalidate();
    markModified();
}
void CCindralModel::OnMathlyChanged() {
    CINDRAL_LOCKED;
    settings.math_min_y = float(m_Mathly);
    invalidate();
    markModified();
}
void CCindralModel::OnMathdyChanged() {
    CINDRAL_LOCKED;
    // A zero or negative height is replaced by a small positive one, so the y window does not
    // collapse or turn upside down.
    if (m_Mathdy <= 0) m_Mathdy = 0.001;
    settings.math_width_y = float(m_Mathdy);
    invalidate();
    markModified();
}
// The model is marked modified even when applySizeChange keeps the existing size or cannot get
// memory.
void CCindralModel::OnSizeChanged() {
    applySizeChange();
    markModified();
}
void CCindralModel::OnTypeAbsChanged() {
    CINDRAL_LOCKED;
    settings.type_abs = m_TypeAbs;
    invalidate();
    markModified();
}
// The size is clamped and stored before recreateFonts runs, so the hook can build from the final
// value. The bottom margin follows the font: size 12 gives 16.
void CCindralModel::OnFontSizeChanged() {
    m_FontSize = std::clamp(m_FontSize, 6, 26);
    settings.font_size = m_FontSize;
    if (hooks.recreateFonts) hooks.recreateFonts();
    settings.bottom_y = m_FontSize + 4;
    markModified();
}
void CCindralModel::OnFontNameChanged() {
    setText(settings.font_name, m_FontName);
    if (hooks.recreateFonts) hooks.recreateFonts();
    markModified();
}
void CCindralModel::OnTypeYAxisChanged() {
    CINDRAL_LOCKED;
    m_TypeYAxis = std::clamp(m_TypeYAxis, 0, 2);
    settings.type_y_axis = m_TypeYAxis;
    markModified();
}
void CCindralModel::OnTypeXAxisChanged() {
    // 100 is a command rather than an axis type: it fits the colour window to the visible cells
    // and then settles on type 2. The value 100 itself is never stored in settings.
    if (m_TypeXAxis == 100) {
        automaticColourRange();
        m_TypeXAxis = 2;
    } else {
        m_TypeXAxis = std::clamp(m_TypeXAxis, 0, 2);
    }
    settings.type_x_axis = m_TypeXAxis;
    invalidate();
    markModified();
}
void CCindralModel::OnTypeYDataChanged() {
    CINDRAL_LOCKED;
    m_TypeYData = std::clamp(m_TypeYData, 0, 1);
    settings.type_y_data = m_TypeYData;
    markModified();
}
void CCindralModel::OnTextXAxisChanged() {
    setText(settings.text_x_axis, m_TextXAxis);
    markModified();
}
void CCindralModel::OnTextYAxisChanged() {
    setText(settings.text_y_axis, m_TextYAxis);
    markModified();
}
void CCindralModel::OnReferenceChanged() {
    CINDRAL_LOCKED;
    // Written as a negated comparison so that NaN, which fails every comparison, is replaced along
    // with zero and negative values.
    if (!(m_Reference > 0)) m_Reference = 0.001;
    settings.reference = float(m_Reference);
    markModified();
}
void CCindralModel::OnAltCoordsChanged() {
    m_AltCoords = std::clamp(m_AltCoords, 0, 1);
    settings.alt_coords = m_AltCoords;
    markModified();
}
void CCindralModel::OnNumberChanged() {
    applyNumberChange();
    markModified();
}
// Selecting an index loads that slot's text into m_CommentSTR, while OnCommentSTRChanged writes
// the text back to the selected slot. To edit a comment, set the index first and the text second;
// the other order overwrites the previously selected slot.
void CCindralModel::OnCommentIndChanged() {
    m_CommentInd = std::clamp(m_CommentInd, 0, 7);
    m_CommentSTR = comments[m_CommentInd];
    markModified();
}
void CCindralModel::OnCommentSTRChanged() {
    comments[std::clamp(m_CommentInd, 0, 7)] = m_CommentSTR;
    markModified();
}
// The cursor position is kept twice, as the stored setting and as cursor_point, and both must
// change together. OnPyChanged does the same with cursor_row.
void CCindralModel::OnPxChanged() {
    settings.px = cursor_point = m_Px;
    invalidate();
    markModified();
}
void CCindralModel::OnPyChanged() {
    settings.py = cursor_row = m_Py;
    invalidate();
    markModified();
}
void CCindralModel::OnMarkModifiedOnly() {
    markModified();
}
void CCindralModel::OnColorMinChanged() {
    settings.color_min = m_ColorMin;
    markModified();
}
void CCindralModel::OnColorWidthChanged() {
    settings.color_width = m_ColorWidth;
    markModified();
}
void CCindralModel::OnbwithPictureChanged() {
    invalidate();
    markModified();
}

// The raw value is stored first and the notification corrects it afterwards, so after a setter
// returns the property may differ from the argument: SetFontSize(40) leaves 26.
#define CINDRAL_SETTER(Name, Type)                                                                           \
    void CCindralModel::Set##Name(Type v) {                                                                  \
        m_##Name = v;                                                                                        \
        On##Name##Changed();                                                                                 \
    }
CINDRAL_SETTER(Xfirst, double)
CINDRAL_SETTER(Xend, double)
CINDRAL_SETTER(Black, int32_t)
CINDRAL_SETTER(ClrDig, uint32_t)
CINDRAL_SETTER(ClrFon, uint32_t)
CINDRAL_SETTER(DeltaT, double)
CINDRAL_SETTER(ClrLeg, uint32_t)
CINDRAL_SETTER(ClrGrd, uint32_t)
CINDRAL_SETTER(Mathlx, double)
CINDRAL_SETTER(Mathdx, double)
CINDRAL_SETTER(Mathly, double)
CINDRAL_SETTER(Mathdy, double)
CINDRAL_SETTER(Size, int32_t)
CINDRAL_SETTER(TypeAbs, int32_t)
CINDRAL_SETTER(FontSize, int32_t)
CINDRAL_SETTER(TypeYAxis, int32_t)
CINDRAL_SETTER(TypeXAxis, int32_t)
CINDRAL_SETTER(TypeYData, int32_t)
CINDRAL_SETTER(Reference, double)
CINDRAL_SETTER(AltCoords, int32_t)
CINDRAL_SETTER(Number, int32_t)
CINDRAL_SETTER(CommentInd, int32_t)
CINDRAL_SETTER(Px, int32_t)
CINDRAL_SETTER(Py, int32_t)
CINDRAL_SETTER(ColorMin, float)
CINDRAL_SETTER(ColorWidth, float)
CINDRAL_SETTER(bwithPicture, int32_t)
#undef CINDRAL_SETTER

void CCindralModel::SetFontName(std::u16string_view v) {
    // The name is shortened in the property itself. The axis texts below are stored whole, and
    // just their settings copies are bounded by the field length.
    m_FontName = std::u16string(v.substr(0, 199));
    OnFontNameChanged();
}
void CCindralModel::SetTextXAxis(std::u16string_view v) {
    m_TextXAxis = v;
    OnTextXAxisChanged();
}
void CCindralModel::SetTextYAxis(std::u16string_view v) {
    m_TextYAxis = v;
    OnTextYAxisChanged();
}
void CCindralModel::SetCommentSTR(std::u16string_view v) {
    m_CommentSTR = v;
    OnCommentSTRChanged();
}
// This value and the two after it have no copy in settings and need no redraw, so there is no
// notification to call.
void CCindralModel::SetMakeUpor(int32_t v) {
    m_MakeUpor = v;
    markModified();
}
void CCindralModel::SetUporNis(double v) {
    m_UporNis = v;
    markModified();
}
void CCindralModel::SetUporVerh(double v) {
    m_UporVerh = v;
    markModified();
}

void CCindralModel::automaticColourRange() {
    CINDRAL_LOCKED;
    // Without drawing rows there is nothing to measure, and the current colour window is kept.
    if (!row_order) return;
    // Lets the owner finish pending rows first, since the scan below reads row_order directly.
    if (hooks.completeRowOrder) hooks.completeRowOrder();
    float lo = 3.4028235e38f, hi = -3.4028235e38f;
    const int32_t rows = allocNumber_;
    // The visible range can reach outside the allocated rows, so both ends are clamped. If they
    // cross, the loop does not run.
    const int32_t first = std::max(first_visible_row, 0);
    const int32_t last = std::min(last_visible_row, rows - 1);
    const int32_t columns = std::clamp(pixel_columns, 0, kDrawColumns);
    for (int32_t r = first; r <= last; ++r) {
        // Rows lie kDrawColumns apart even when fewer pixel columns are in use.
        const float* row = row_order.data() + std::size_t(r) * kDrawColumns;
        for (int32_t c = 0; c < columns; ++c) {
            // The argument order matters: a comparison with NaN is false, so min and max return
            // the running value and a NaN cell is ignored.
            lo = std::min(lo, row[c]);
            hi = std::max(hi, row[c]);
        }
    }
    // A flat picture would give a colour window of zero width. If every visible cell is 2.0, hi
    // becomes 2.1 and the width about 0.1.
    if (!(hi > lo)) hi = lo + 0.1f;
    m_ColorMin = settings.color_min = lo;
    m_ColorWidth = settings.color_width = hi - lo;
}

// ---- Size and Number ---------------------------------------------------------------

void CCindralModel::applySizeChange() {
    CINDRAL_LOCKED;
    if (m_Size < 1) m_Size = 1;
    const int32_t number = std::max(m_Number, 1);
    // Size gives way when the cell limit is reached: with a limit of 1000 cells and 3 rows it
    // would become 333. The product is formed in 64 bits because two int32_t factors can overflow.
    if (int64_t(m_Size) * number > kMaxCells - 1) m_Size = int32_t(kMaxCells / number);
    // An unchanged size still goes on when there is no image, so a lost or never made image can be
    // allocated.
    if (m_Size == allocSize_ && image) return;
    // The new image is made before the old one goes, so a failed change keeps
    // the image that was there.
    ZeroedBuffer<float> fresh;
    // The allocated row count takes precedence over the property, so the new image matches the
    // existing row arrays and drawing buffers.
    const int32_t rows = allocNumber_ > 0 ? allocNumber_ : number;
    if (!fresh.allocate(std::size_t(m_Size) * std::size_t(rows))) {
        trace("Size: no memory for the image");
        // The property returns to the size that is really allocated, so it keeps describing the
        // image in use.
        m_Size = allocSize_ > 0 ? allocSize_ : m_Size;
        return;
    }
    try {
        // Both arrays are sized before the swap, so running out of memory here leaves the image
        // and allocSize_ untouched.
        column_edges.assign(std::size_t(m_Size) + 10, 0.0f);
        x_coords.resize(std::size_t(m_Size), 0.0f);
    } catch (const std::bad_alloc&) {
        trace("Size: no memory for the coordinates");
        m_Size = allocSize_ > 0 ? allocSize_ : m_Size;
        return;
    }
    // The old buffer moves into fresh and is released on return. Its cells are not copied, so a
    // Size change starts with an empty image.
    image.swap(fresh);
    allocSize_ = m_Size;
    if (allocNumber_ == 0) allocNumber_ = rows;
    settings.size = m_Size;
    needs_layout = true;
    invalidate();
    markModified();
}

// Frees the old buffers before asking for new ones, so the two sets never occupy memory together.
// The price is that a failure loses the old image, unlike in applySizeChange. The first failed
// allocation skips the rest.
bool CCindralModel::allocateRows(int32_t number) {
    image.reset();
    column_resize.reset();
    row_order.reset();
    const std::size_t cells = std::size_t(std::max(allocSize_, 1)) * std::size_t(number);
    const std::size_t draw = std::size_t(kDrawColumns) * std::size_t(number);
    return image.allocate(cells) && column_resize.allocate(draw) && row_order.allocate(draw);
}

void CCindralModel::applyNumberChange() {
    if (m_Number < 1) m_Number = 1;
    if (m_Number > kMaxNumber) m_Number = kMaxNumber;
    // Before any allocation the Size property stands in for the allocated size, so the limit, the
    // cost and the image all use the same width.
    if (allocSize_ == 0) allocSize_ = std::max(m_Size, 1);
    if (int64_t(m_Number) * allocSize_ > kMaxCells - 1) m_Number = int32_t(kMaxCells / allocSize_);
    if (m_Number == allocNumber_ && image) return;
    std::unique_lock<std::recursive_mutex> guard(moduleLock());
    int32_t number = m_Number;
    // Each pass tries one row count from a clean start, discarding whatever a failed pass had
    // managed to allocate.
    for (;;) {
        image.reset();
        column_resize.reset();
        row_order.reset();
        try {
            row_edges.resize(std::size_t(number) + 1);
            row_times.resize(std::size_t(number) + 1);
        } catch (const std::bad_alloc&) {
            trace("Number: no memory for the row arrays");
            return;
        }
        const bool fits = rowsCost(allocSize_, number) <= memoryBudget_;
        // A count over the budget is refused without trying to allocate it. At or below
        // kMinShrunkNumber the budget no longer counts, and the allocation itself decides.
        const bool ok = (fits || number <= kMinShrunkNumber) && allocateRows(number);
        // Shrinks for either reason, over budget or failed allocation, but not below the floor. A
        // failure at the floor ends the loop without a complete set of buffers; ResizeImage tests
        // the image for this.
        if (!ok && number > kMinShrunkNumber) {
            number = std::max(kMinShrunkNumber, int32_t(number * kGoldenShrink));
            continue;
        }
        break;
    }
    // The property takes the count that was reached, which can be lower than the one requested.
    m_Number = number;
    allocNumber_ = number;
    settings.number = number;
    // Row contents are gone, so the ring starts over: no current row and not yet full.
    ring_full = false;
    current_row = -1;
    // The window begins half a step before row 0: a step of 2 seconds gives -1.
    m_Mathly = -m_DeltaT / 2;
    m_Mathdy = number * m_DeltaT - m_DeltaT / 2;
    settings.math_min_y = float(m_Mathly);
    if (m_Mathdy <= 0) m_Mathdy = 0.001;
    settings.math_width_y = float(m_Mathdy);
    markModified();
    needs_layout = true;
    // The redraw hook is called after this method gives up its hold on the lock. Within
    // ResizeImage the caller's own hold remains.
    guard.unlock();
    invalidate();
}

bool CCindralModel::ResizeImage(int32_t size, int32_t number) {
    CINDRAL_LOCKED;
    // The order decides whether a valid pair survives the cell limit. Suppose the limit were 1000
    // and the image 10 by 50, with 100 by 5 requested: Size first would be cut to 20 against the
    // old 50 rows, while Number first lets both through.
    const bool numberFirst = int64_t(std::max(size, 1)) * std::max(m_Number, 1) > kMaxCells - 1;
    if (numberFirst) {
        m_Number = number;
        OnNumberChanged();
        m_Size = size;
        OnSizeChanged();
        // Number was cut against the old Size: bring it to what was asked.
        if (m_Number != number) {
            m_Number = number;
            OnNumberChanged();
        }
    } else {
        m_Size = size;
        OnSizeChanged();
        m_Number = number;
        OnNumberChanged();
    }
    // True means an image exists, not that the requested dimensions were met; read m_Size and
    // m_Number for those.
    return static_cast<bool>(image);
}

bool CCindralModel::AllocateBuffers() {
    CINDRAL_LOCKED;
    m_Size = std::max(m_Size, 1);
    m_Number = std::clamp(m_Number, 1, kMaxNumber);
    // Here Size is cut to meet the cell limit, whereas a Number change cuts Number. The budget
    // loop below then lowers Number alone.
    if (int64_t(m_Size) * m_Number > kMaxCells - 1) m_Size = int32_t(kMaxCells / m_Number);
    // The first allocation keeps to the same memory budget as a Number change.
    while (m_Number > kMinShrunkNumber && rowsCost(m_Size, m_Number) > memoryBudget_)
        m_Number = std::max(kMinShrunkNumber, int32_t(m_Number * kGoldenShrink));
    allocSize_ = m_Size;
    allocNumber_ = m_Number;
    settings.size = m_Size;
    settings.number = m_Number;
    const std::size_t cells = std::size_t(m_Size) * std::size_t(m_Number);
    const std::size_t draw = std::size_t(kDrawColumns) * std::size_t(m_Number);
    palette.allocate(kPaletteEntries);
    image.allocate(cells);
    column_resize.allocate(draw);
    const bool rowsBounds = pixel_rows_bounds.allocate(1500);
    row_order.allocate(draw);
    const bool columnsBounds = pixel_columns_bounds.allocate(10000);
    try {
        column_edges.assign(std::size_t(m_Size) + 10, 0.0f);
        row_edges.assign(std::size_t(m_Number) + 1, 0.0f);
        row_times.assign(std::size_t(m_Number) + 1, 0.0);
        x_coords.assign(std::size_t(m_Size), 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Solves pixel = x * x_scale + x_offset so that math_min_x falls on left_x + 1. With left_x
    // 30, width_x 300 and an x window from 0 to 100, the scale is 2.98 and the offset 31, so 100
    // falls on 329. A zero width would divide by zero and leaves the old mapping.
    if (settings.math_width_x != 0) {
        x_scale = (settings.width_x - 2) / double(settings.math_width_x);
        x_offset = ((settings.left_x + 1) * double(settings.math_width_x) -
                    (settings.width_x - 2) * double(settings.math_min_x)) /
                   settings.math_width_x;
    }
    // The cursor starts in the middle of the plot area.
    cursor_pixel_x = settings.left_x + settings.width_x / 2.0;
    cursor_pixel_y = settings.top_y + settings.height_y / 2.0;
    rgb_cells.allocate(kRgbCellBytes);
    return rowsBounds && columnsBounds;
}

void CCindralModel::Reset() {
    {
        CINDRAL_LOCKED;
        // The cells are cleared in place, so dimensions and buffers survive a Reset.
        if (image) std::memset(image.data(), 0, image.size() * sizeof(float));
        // row_times has one entry more than there are rows. The row entries are cleared, and the
        // min keeps the range inside a shorter or empty vector.
        std::fill(row_times.begin(),
                  row_times.begin() + std::min<std::size_t>(row_times.size(), allocNumber_), 0.0);
        current_row = -1;
        ring_full = false;
        needs_layout = true;
        settings.math_min_y = -settings.delta_t / 2;
        settings.math_width_y = settings.number * settings.delta_t + settings.delta_t / 2;
        if (hooks.clampWindows) hooks.clampWindows();
    }
    // Placed outside the inner block so that the redraw request comes after the lock taken there
    // is released.
    invalidate();
}

int32_t CCindralModel::ApplyLoadedSettings() {
    CINDRAL_LOCKED;
    // A copy is essential: the notifications called below write into settings, and a Number change
    // overwrites the y window, which would destroy loaded values before they are read.
    const SpectrogramSettings loaded = settings;
    m_Px = loaded.px;
    m_Py = loaded.py;
    m_ClrDig = loaded.digits_color;
    m_ClrFon = loaded.fon_color;
    m_ClrLeg = loaded.legend_color;
    m_ClrGrd = loaded.grid_color;
    m_CommentInd = 0;
    m_FontName = textOf(loaded.font_name);
    m_TextXAxis = textOf(loaded.text_x_axis);
    m_TextYAxis = textOf(loaded.text_y_axis);
    m_CommentSTR = textOf(loaded.caption);
    m_ColorMin = loaded.color_min;
    m_ColorWidth = loaded.color_width;
    m_TypeAbs = loaded.type_abs;
    m_FontSize = loaded.font_size;
    m_TypeYAxis = loaded.type_y_axis;
    m_TypeXAxis = loaded.type_x_axis;
    m_TypeYData = loaded.type_y_data;
    m_Black = loaded.black;
    m_Reference = loaded.reference;
    // Resizing has to precede the ranges, because applyNumberChange resets m_Mathly and m_Mathdy
    // and OnMathdxChanged uses m_Size for its half step. Without an image the load stops with -1.
    if (!ResizeImage(loaded.size, loaded.number)) return -1;
    m_AltCoords = loaded.alt_coords;
    OnAltCoordsChanged();

    m_Mathlx = m_Xfirst = loaded.x_first;
    // The x window is opened to the full loaded range. OnMathdxChanged then trims half a point
    // step from its end, which is why m_Xend must be set before that call.
    m_Mathdx = double(loaded.x_end) - double(loaded.x_first);
    m_Xend = loaded.x_end;
    OnXfirstChanged();
    OnXendChanged();
    OnMathlxChanged();
    OnMathdxChanged();

    m_Mathly = loaded.mathly;
    m_Mathdy = loaded.mathdy;
    // At this point m_Mathdy holds the end of the range, not its height, so the difference is the
    // span. A start above 40000 with a span under 10 is taken as dates counted in days.
    const bool dates = m_Mathly > 40000 && m_Mathdy - m_Mathly < 10;
    const double span = m_Mathdy - m_Mathly;
    if (dates) {
        ordinate_dates = true;
        try {
            // Keeps the Number + 1 length used elsewhere. A failure returns -31 with the new
            // dimensions already applied.
            row_times.resize(std::size_t(m_Number) + 1);
        } catch (const std::bad_alloc&) {
            return -31;
        }
        // Spreads the rows evenly over the span: from 45000 to 45000.5 with 100 rows, row 50 gets
        // 45000.25.
        for (int32_t i = 0; i < m_Number; ++i)
            row_times[std::size_t(i)] = m_Mathly + span * i / m_Number;
    }
    // Saved because OnMathdyChanged may replace a non-positive value, and the step below is
    // computed from the loaded one.
    const double dy = m_Mathdy;
    OnMathlyChanged();
    OnMathdyChanged();
    // Days are converted to seconds: a span of 0.5 over 100 rows gives 432. Otherwise the loaded
    // value is divided directly, so 50 over 100 rows gives 0.5. m_Number is the count after any
    // cut made by ResizeImage.
    m_DeltaT = dates ? span * 86400 / m_Number : dy / m_Number;
    OnDeltaTChanged();
    needs_layout = true;
    markModified();
    return 0;
}

// Fills cells of the existing image and never allocates. Null text or a model without an image
// leaves everything as it was.
void CCindralModel::ParseImageText(const char* text, int32_t pointsLimit, int32_t rowsLimit,
                                   std::size_t length) {
    if (text == nullptr || !image) return;
    // The caller's limits are cut to the allocated dimensions before scanning, as the callback
    // indexes the image without a check of its own.
    const int32_t points = std::min(pointsLimit, allocSize_);
    const int32_t rows = std::min(rowsLimit, allocNumber_);
    float* cells = image.data();
    const std::size_t size = std::size_t(allocSize_);
    ScanValueCells(text, length, points, rows, [&](int32_t column, int32_t line, float value) {
        cells[std::size_t(column) * size + std::size_t(line)] = value;
    });
}

} // namespace cindral
