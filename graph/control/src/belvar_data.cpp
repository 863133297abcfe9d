// Belvar's curve data, X coordinates and visible window: the methods through
// which hosts load samples (floats or doubles), clear curves, give explicit
// or time X values, generate and extend a time axis, move the visible window
// by X value or by point index, and set the readout formats and names. They
// run under m_Lock (invoke takes it) and copy exactly `size` values from the
// caller's buffer.
#include "belvar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// Days from 30 December 1899 to 1 January 1970, the day count that OLE dates use;
// CheckTimeAxisStart refuses a start time that is not later than this.
constexpr double kDateOf1970 = 25569.0;

// Cuts the text to N - 1 units and terminates it, so a field of 8 units keeps at most 7. An empty
// text leaves an empty string; units after the terminator keep their old content.
template <std::size_t N> void copyText(char16_t (&out)[N], std::u16string_view text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

// A double as the float the vector library's conversion gives: out of range
// becomes an infinity (a plain cast of such a value is undefined).
float toFloat(double v) {
    // A value above FLT_MAX by no more than rounding noise becomes FLT_MAX, and anything larger,
    // such as 1e39, becomes infinity. A not-a-number value fails both comparisons and passes
    // through the cast as it is.
    if (v > FLT_MAX) return v > double(FLT_MAX) * (1 + DBL_EPSILON) ? INFINITY : FLT_MAX;
    if (v < -FLT_MAX) return v < -double(FLT_MAX) * (1 + DBL_EPSILON) ? -INFINITY : -FLT_MAX;
    return static_cast<float>(v);
}

} // namespace

// ---- samples

int32_t CBelvarCtrl::Paint(const float* buffer) {
    const int32_t size = m_Engine.m_Settings.size;
    // The checks come before any write, so a refused call leaves the curve as it was: -2 for no
    // buffer, no samples or no curve, -113 while the samples are being reallocated, -114 when the
    // curve would reach past the array.
    if (!buffer || m_Engine.m_Samples.IsEmpty() || m_Ind < 0 || size <= 0) return -2;
    if (m_Engine.m_Reallocating) return -113;
    const int k = CurrentCurve();
    // The product is taken in 64 bits so that a large curve number times size cannot wrap and pass
    // the test; once it has passed, k * size below fits too.
    if (int64_t(k + 1) * size > m_Engine.m_Samples.Size()) return -114;
    float* curve = m_Engine.m_Samples.At(k * size);
    std::copy_n(buffer, size, curve);
    // While zeros are hidden, a loaded zero or denormal is moved to the smallest normal float with
    // its sign kept, so 0 becomes FLT_MIN and -0 becomes -FLT_MIN. No sample loaded here is then
    // exactly zero, and not-a-number values stay untouched.
    if (m_Engine.m_HideZeros)
        for (int32_t i = 0; i < size; ++i)
            if (std::fabs(curve[i]) < FLT_MIN) curve[i] = std::copysign(FLT_MIN, curve[i]);
    // The curve is marked only after the copy and the zero replacement are complete, so the marks
    // stand for the final values.
    m_Engine.MarkSamplesChanged(k);
    m_Engine.m_NewData[k] = 1;
    ArmRepaintTimer();
    return 0;
}

int32_t CBelvarCtrl::PaintWithSize(const float* buffer, int32_t count) {
    if (count != m_Engine.m_Size) {
        DebugTrace("Paint_s: incorrect size\n");
        return -3;
    }
    return Paint(buffer);
}

// Works as Paint does, with the same return codes, but converts each value through toFloat and
// needs at least two points where Paint accepts one.
int32_t CBelvarCtrl::PaintDouble(const double* buffer) {
    const int32_t size = m_Engine.m_Settings.size;
    if (!buffer || m_Engine.m_Samples.IsEmpty() || m_Ind < 0 || size < 2) return -2;
    if (m_Engine.m_Reallocating) return -113;
    const int k = CurrentCurve();
    if (int64_t(k + 1) * size > m_Engine.m_Samples.Size()) return -114;
    float* curve = m_Engine.m_Samples.At(k * size);
    for (int32_t i = 0; i < size; ++i)
        curve[i] = toFloat(buffer[i]);
    // Runs on the converted floats, because a double such as 1e-50 is not zero itself but becomes
    // zero as a float.
    if (m_Engine.m_HideZeros)
        for (int32_t i = 0; i < size; ++i)
            if (std::fabs(curve[i]) < FLT_MIN) curve[i] = std::copysign(FLT_MIN, curve[i]);
    m_Engine.MarkSamplesChanged(k);
    m_Engine.m_NewData[k] = 1;
    ArmRepaintTimer();
    return 0;
}

// The count is only compared with the block's size and not passed on: PaintDouble reads size
// values whatever the host said, so a mismatch has to be refused before the buffer is touched.
int32_t CBelvarCtrl::PaintDoubleWithSize(const double* buffer, int32_t count) {
    if (count != m_Engine.m_Settings.size) {
        DebugTrace("PaintDouble_s: incorrect parametres\n");
        return -3;
    }
    return PaintDouble(buffer);
}

// The argument is a switch, not the fill value: 5 writes kNoSample, not 5. Zero writes 0.0 unless
// zeros are hidden, when kNoSample is written as well. During a reallocation nothing is cleared
// and the result is still 0, unlike Paint's -113.
int32_t CBelvarCtrl::ClearGraphs(int32_t value) {
    const int32_t size = m_Engine.m_Settings.size;
    if (m_Engine.m_Samples.IsEmpty() || size <= 0) return -2;
    if (!m_Engine.m_Reallocating) {
        const float fill = (value != 0 || m_Engine.m_HideZeros) ? graphengine::kNoSample : 0.0f;
        // Limits the fill to what the array holds: 4 curves of 1000 points over an array of 3000
        // samples clear 3000. A negative curve count is brought up to 0 at the fill.
        const int32_t n =
            std::min<int64_t>(int64_t(m_Engine.m_Settings.number) * size, m_Engine.m_Samples.Size());
        std::fill_n(m_Engine.m_Samples.Data(), std::max(n, 0), fill);
        m_Engine.MarkAllSamplesChanged();
        ArmRepaintTimer();
    }
    return 0;
}

// Clears the current curve by the same rule as ClearGraphs. A result of 0 does not prove that
// samples were written: a reallocation in progress, or a curve that does not fit in the array,
// also ends here with 0.
int32_t CBelvarCtrl::ClearGraph(int32_t value) {
    const int32_t size = m_Engine.m_Settings.size;
    if (m_Engine.m_Samples.IsEmpty() || size <= 0) return -2;
    if (!m_Engine.m_Reallocating) {
        const int k = CurrentCurve();
        if (int64_t(k + 1) * size <= m_Engine.m_Samples.Size()) {
            const float fill = (value != 0 || m_Engine.m_HideZeros) ? graphengine::kNoSample : 0.0f;
            std::fill_n(m_Engine.m_Samples.At(k * size), size, fill);
            m_Engine.MarkSamplesChanged(k);
            m_Engine.m_NewData[k] = 1;
        }
        ArmRepaintTimer();
    }
    return 0;
}

float* CBelvarCtrl::GetPointerToFloatData() {
    const int32_t size = m_Engine.m_Settings.size;
    if (m_Engine.m_Samples.IsEmpty() || size <= 0) return nullptr;
    const int k = CurrentCurve();
    if (int64_t(k + 1) * size > m_Engine.m_Samples.Size()) return nullptr;
    // The host writes through the pointer without coming back through Paint, so no later call here
    // marks those changes; the curve is therefore reported as exposed before the pointer is handed
    // out. Such writes also miss the replacement of hidden zeros.
    m_Engine.MarkSamplesExposed(k);
    return m_Engine.m_Samples.At(k * size);
}

double* CBelvarCtrl::GetPointerToXCoords() {
    if (!m_Engine.m_XCoords.HasData()) return nullptr;
    // Writes through this pointer do not run OnExplicitXLoaded or OnTimeAxisChanged, so the stored
    // ends and step are not recomputed by them.
    m_Engine.MarkXExposed();
    return m_Engine.m_XCoords.Data();
}

int32_t CBelvarCtrl::GetValid() {
    return m_Engine.m_Settings.valid[CurrentCurve()];
}

// ---- explicit X

namespace {

// Refused: a not-a-number value, a sum that is not finite, or not
// 0 < first < last.
template <class T> bool acceptableX(const T* x, int32_t n) {
    // One infinity anywhere makes the sum infinite or not a number, so a single test after the
    // loop covers every point. Callers guarantee n of at least 2. Only the two ends are compared;
    // the order of the points between them is not examined.
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (std::isnan(x[i])) return false;
        sum += x[i];
    }
    return std::isfinite(sum) && 0 < x[0] && x[0] < x[n - 1];
}

} // namespace

void CBelvarCtrl::AltC(const float* buffer, bool redraw) {
    if (!buffer || m_Engine.m_Size < 2 || !acceptableX(buffer, m_Engine.m_Size)) return;
    // The buffer is judged before the resize, so refused X values leave the present axis in place.
    if (!m_Engine.m_XCoords.ReSize(m_Engine.m_Size, false)) return;
    for (int32_t i = 0; i < m_Engine.m_Size; ++i)
        m_Engine.m_XCoords[i] = buffer[i];
    OnExplicitXLoaded();
    if (redraw) InvalidateControl();
}

void CBelvarCtrl::AltCDouble(const double* buffer) {
    if (!buffer || m_Engine.m_Size < 2 || !acceptableX(buffer, m_Engine.m_Size)) return;
    if (!m_Engine.m_XCoords.ReSize(m_Engine.m_Size, false)) return;
    std::copy_n(buffer, m_Engine.m_Size, m_Engine.m_XCoords.Data());
    OnExplicitXLoaded();
}

// Derives the axis constants from the loaded ends. Callers have ensured at least two points and 0
// < first < last, which keeps both divisors below from being zero.
void CBelvarCtrl::OnExplicitXLoaded() {
    const double first = m_Engine.m_XCoords.First(), last = m_Engine.m_XCoords.Last();
    if (m_Engine.m_AltCoords == 0) {
        m_Engine.m_Xfirst = first;
        m_Engine.m_Xend = last;
        // The mean step over size - 1 intervals: 11 points from 10 to 20 give a step of 1 and a
        // half step of 0.5.
        m_Engine.m_StepX = (last - first) / (m_Engine.m_Size - 1);
        m_Engine.m_HalfStepX = m_Engine.m_StepX / 2;
    } else if (m_Engine.m_AltCoords == 1) {
        m_Engine.m_Xfirst = first;
        m_Engine.m_Xend = last;
        // The constant factor between neighbouring points: 4 points from 1 to 1000 give 1000 to
        // the power 1/3, which is 10.
        m_Engine.m_RatioX = std::pow(last / first, 1.0 / (m_Engine.m_Size - 1));
    }
    m_Engine.MarkXChanged();
    MarkVisibleCurvesChanged();
}

// ---- time X

void CBelvarCtrl::AltDate(const double* buffer) {
    if (m_Engine.m_AltCoords != 2 || m_Engine.m_Size <= 2 || !buffer) return;
    const double first = buffer[0], last = buffer[m_Engine.m_Size - 1];
    // The resize stands last in the condition, so it is tried only when the ends are acceptable.
    // Any refusal switches the content off, and the next accepted buffer switches it on again.
    if (!std::isfinite(first) || !std::isfinite(last) || !(0 < first && first < last) ||
        !m_Engine.m_XCoords.ReSize(m_Engine.m_Size, false)) {
        m_ContentEnabled = false;
        return;
    }
    std::copy_n(buffer, m_Engine.m_Size, m_Engine.m_XCoords.Data());
    OnTimeAxisChanged();
    m_ContentEnabled = true;
    InvalidateControl();
}

// Shared last step of the time axis methods: takes the ends and mean step from the coordinates, so
// it must run after they are all written. Its callers have ensured a size of at least 2.
void CBelvarCtrl::OnTimeAxisChanged() {
    m_Engine.m_Xfirst = m_Engine.m_XCoords.First();
    m_Engine.m_Xend = m_Engine.m_XCoords.Last();
    m_Engine.m_StepX = (m_Engine.m_Xend - m_Engine.m_Xfirst) / (m_Engine.m_Size - 1);
    m_Engine.m_HalfStepX = m_Engine.m_StepX / 2;
    m_Engine.MarkXChanged();
    MarkVisibleCurvesChanged();
}

// More than a check: on success it has also sized the X array and stored the step that later
// appends reuse. The negated comparisons make a not-a-number argument fail as well.
int32_t CBelvarCtrl::CheckTimeAxisStart(double time, double intervalSeconds) {
    if (m_Engine.m_AltCoords != 2 || !std::isfinite(time) || !(time > kDateOf1970) ||
        !std::isfinite(intervalSeconds) || !(intervalSeconds > 0))
        return -2;
    if (m_Engine.m_Size < 2) return -30;
    if (!m_Engine.m_XCoords.ReSize(m_Engine.m_Size, false)) return -31;
    m_TimeStep = CKytTimeSpan(intervalSeconds);
    m_TimeStep.RoundMicroSeconds();
    return 0;
}

// Builds the axis backwards from its last time. With 4 points, lastTime goes to index 3 and the
// loop fills 2, 1 and 0, each one step earlier.
int32_t CBelvarCtrl::AltDateStart(double lastTime, double intervalSeconds) {
    if (const int32_t r = CheckTimeAxisStart(lastTime, intervalSeconds)) return r;
    m_LastTime = CKytTime(lastTime);
    m_Engine.m_XCoords[m_Engine.m_Size - 1] = lastTime;
    CKytTime t = m_LastTime;
    for (int32_t i = 1; i < m_Engine.m_Size; ++i) {
        t -= m_TimeStep;
        m_Engine.m_XCoords[m_Engine.m_Size - 1 - i] = static_cast<double>(t);
    }
    OnTimeAxisChanged();
    InvalidateControl();
    return 0;
}

int32_t CBelvarCtrl::AltDateStartByFirstTime(double firstTime, double intervalSeconds) {
    if (const int32_t r = CheckTimeAxisStart(firstTime, intervalSeconds)) return r;
    CKytTime t(firstTime);
    // The first time is rounded before it is stored, so the stored point and the sums built on it
    // start from the same value.
    t.RoundMicroSeconds();
    m_Engine.m_XCoords[0] = static_cast<double>(t);
    for (int32_t i = 1; i < m_Engine.m_Size; ++i) {
        t += m_TimeStep;
        m_Engine.m_XCoords[i] = static_cast<double>(t);
    }
    // After the loop t is the time of the last point, from which AltDateNewTimes goes on.
    m_LastTime = t;
    OnTimeAxisChanged();
    InvalidateControl();
    return 0;
}

int32_t CBelvarCtrl::AltDateAppend() {
    return AltDateNewTimes(1, false);
}

int32_t CBelvarCtrl::AltDateNewTimeInterval(int32_t count) {
    return AltDateNewTimes(count, true);
}

int32_t CBelvarCtrl::AltDateNewTimes(int32_t count, bool needStep) {
    if (m_Engine.m_AltCoords != 2 || m_Engine.m_XCoords.IsEmpty() || (needStep && m_TimeStep.IsZero()))
        return -2;
    // The count must be smaller than the axis, so at least one old point stays, and the array must
    // match m_Size because the writes below are indexed from it.
    if (m_Engine.m_Size < 2 || count <= 0 || count >= m_Engine.m_Size ||
        m_Engine.m_XCoords.Size() != m_Engine.m_Size)
        return -30;
    if (!m_Engine.m_XCoords.DropFront(count)) return -9;
    for (int32_t j = 1; j <= count; ++j) {
        m_LastTime += m_TimeStep;
        // Fills the last count places in rising order: with 10 points and a count of 3, j from 1
        // to 3 writes indices 7, 8 and 9.
        m_Engine.m_XCoords[m_Engine.m_Size - count - 1 + j] = static_cast<double>(m_LastTime);
    }
    OnTimeAxisChanged();
    InvalidateControl();
    return 0;
}

// ---- visible window

int32_t CBelvarCtrl::SetMathX_lr(double left, double right) {
    if (m_Engine.m_Settings.size < 2) return -30;
    if (m_Engine.m_Xend <= m_Engine.m_Xfirst) return -1;
    if (!std::isfinite(left) || !std::isfinite(right) || left >= right) return -2;
    const int32_t l = m_Engine.NearestIndex(left), r = m_Engine.NearestIndex(right);
    // A value with no index and a window that is already set both end with 0, without a call to
    // OnViewMoved.
    if (l < 0 || r < 0 || (l == m_Engine.m_LeftIndex && r == m_Engine.m_RightIndex)) return 0;
    m_Engine.m_LeftIndex = l;
    m_Engine.m_RightIndex = r;
    OnViewMoved();
    return 0;
}

int32_t CBelvarCtrl::SetMathX_lcr(double left, double cursor, double right) {
    if (m_Engine.m_Settings.size < 2) return -30;
    if (m_Engine.m_Xend <= m_Engine.m_Xfirst) return -1;
    if (!std::isfinite(left) || !std::isfinite(cursor) || !std::isfinite(right) || !(left < right) ||
        !(left <= cursor) || !(cursor <= right))
        return -2;
    // All three indices are found before any is stored, so a failed lookup cannot leave the window
    // half moved.
    const int32_t l = m_Engine.NearestIndex(left), c = m_Engine.NearestIndex(cursor),
                  r = m_Engine.NearestIndex(right);
    if (l < 0 || c < 0 || r < 0 ||
        (l == m_Engine.m_LeftIndex && r == m_Engine.m_RightIndex && c == m_Engine.m_Px))
        return 0;
    m_Engine.m_LeftIndex = l;
    m_Engine.m_RightIndex = r;
    m_Engine.m_Px = c;
    // The cursor is held in both m_Px and the settings block; every method here that moves it
    // writes the two together.
    m_Engine.m_Settings.position_of_cursor = c;
    OnViewMoved();
    return 0;
}

void CBelvarCtrl::SetMathX_cursor(double x) {
    if (!std::isfinite(x)) return;
    int32_t c;
    // A position at or outside the visible window is pinned to the nearer edge, so the cursor
    // stays in view: with 10 to 20 visible, 25 gives the right index.
    if (x <= *m_Engine.m_XCoords.SafeAt(m_Engine.m_LeftIndex))
        c = m_Engine.m_LeftIndex;
    else if (x >= *m_Engine.m_XCoords.SafeAt(m_Engine.m_RightIndex))
        c = m_Engine.m_RightIndex;
    else
        c = m_Engine.NearestIndex(x);
    if (c < 0 || c == m_Engine.m_Px) return;
    m_Engine.m_Px = c;
    m_Engine.m_Settings.position_of_cursor = c;
    OnViewMoved();
}

int32_t CBelvarCtrl::SetIndexX_lr(int32_t left, int32_t right) {
    if (m_Engine.m_Size <= 0) return -18;
    if (!(0 <= left && left < right && right < m_Engine.m_Size)) return -2;
    if (left == m_Engine.m_LeftIndex && right == m_Engine.m_RightIndex) return 0;
    m_Engine.m_LeftIndex = left;
    m_Engine.m_RightIndex = right;
    OnViewMoved();
    return 0;
}

int32_t CBelvarCtrl::SetIndexX_lcr(int32_t left, int32_t cursor, int32_t right) {
    if (m_Engine.m_Size <= 0) return -18;
    if (!(0 <= left && left < right && right < m_Engine.m_Size)) return -2;
    // A cursor outside the window is moved to its edge, not refused as in SetMathX_lcr: left 5,
    // cursor 40, right 30 puts it at 30.
    const int32_t c = std::clamp(cursor, left, right);
    if (left == m_Engine.m_LeftIndex && right == m_Engine.m_RightIndex && c == m_Engine.m_Px) return 0;
    m_Engine.m_LeftIndex = left;
    m_Engine.m_RightIndex = right;
    m_Engine.m_Px = c;
    m_Engine.m_Settings.position_of_cursor = c;
    OnViewMoved();
    return 0;
}

void CBelvarCtrl::AutoScaleXMethod() {
    m_Engine.AutoScaleX(true);
    InvalidateControl();
}

void CBelvarCtrl::AutoScaleYMethod() {
    m_Engine.m_Settings.update |= graphengine::kUpdateView;
    m_Engine.AutoScaleY();
    InvalidateControl();
}

// ---- readout formats and names

void CBelvarCtrl::Formatxy(const std::u16string& fmt) {
    // An empty format keeps the old caption. Unlike FormatX and FormatY, this asks for no redraw.
    if (!fmt.empty()) copyText(m_Engine.m_Settings.caption, fmt);
}

int32_t CBelvarCtrl::FormatX(const std::u16string& fmt) {
    if (fmt.empty()) return -1;
    copyText(m_Engine.m_Settings.frm1, fmt);
    InvalidateControl();
    return 0;
}

int32_t CBelvarCtrl::FormatY(const std::u16string& fmt) {
    if (fmt.empty()) return -1;
    copyText(m_Engine.m_Settings.frm2[CurrentCurve()], fmt);
    InvalidateControl();
    return 0;
}

int32_t CBelvarCtrl::PutChnText(const std::u16string& text, int32_t index) {
    // An index out of range is ignored and still answered with 0; an empty text is accepted and
    // blanks the name.
    if (index >= 0 && index < kBelvarMaxGraphs) copyText(m_Engine.m_Settings.graph_text[index], text);
    return 0;
}

int32_t CBelvarCtrl::GetSelectedGraph() const {
    // m_ChosenPos is a place in the list of chosen curves, not a curve number; an empty list or a
    // place outside it gives -1.
    if (m_Engine.m_ChosenGraphs.empty() || m_Engine.m_ChosenPos < 0 ||
        m_Engine.m_ChosenPos >= static_cast<int32_t>(m_Engine.m_ChosenGraphs.size()))
        return -1;
    return m_Engine.m_ChosenGraphs[static_cast<std::size_t>(m_Engine.m_ChosenPos)];
}
