/*
 * Carries out one formula operation at a time on float arrays, with the statistics and
 * interpolations beside it. Evaluate trims its texts, finds the operator in a table of block
 * functions, turns each operand text into an Operand with Classify and into an array with
 * GetOperand, then lets the block function write the named scratch buffer. The only state kept
 * between calls is the document pointer, so SetDocumentData has to come before an operand can name
 * a column. The statistics and interpolations work on the caller's arrays alone.
 */
#include "calc/Calculation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string_view>

#include "calc/NumberText.h"
#include "calc/ZeroedFloats.h"
#include "document/DocArrayStructure.h"
#include "report/Report.h"
#include "varnik/dsp/floatmath.h"
#include "varnik/dsp/vector.h"

namespace {

namespace dsp = varnik::dsp;

constexpr std::string_view kApplication = "Lorvane.exe";
constexpr std::string_view kSourceFile = "Calculation";
constexpr std::string_view kRmsFunction = "CCalculation::AvarageSqrValue";
constexpr std::string_view kNegativeCount = "Затребовано отрицательное кол-во элементов = %d";

// The operations, one row each in the order that numbers them: a
// two-operand row computes with both operands, a one-operand row with the
// first alone.
using TwoOperands = void (*)(const float* a, const float* b, float* out, std::size_t n);
using OneOperand = void (*)(const float* a, float* out, std::size_t n);

// In the block functions out may be the same array as an operand, because a formula's evaluation
// can give a result the buffer name its operand just had. A new block function must therefore bear
// working in place.
void addBlocks(const float* a, const float* b, float* out, std::size_t n) {
    dsp::add(a, b, out, n);
}
void subBlocks(const float* a, const float* b, float* out, std::size_t n) {
    dsp::sub(a, b, out, n);
}
void mulBlocks(const float* a, const float* b, float* out, std::size_t n) {
    dsp::mul(a, b, out, n);
}
void divBlocks(const float* a, const float* b, float* out, std::size_t n) {
    dsp::div(a, b, out, n);
}
void lnBlock(const float* a, float* out, std::size_t n) {
    dsp::ln(a, out, n);
}
// The natural logarithm over ln 10 taken as a float.
void lgBlock(const float* a, float* out, std::size_t n) {
    dsp::ln(a, out, n);
    dsp::divC(out, static_cast<float>(std::log(10.0)), n);
}
void expBlock(const float* a, float* out, std::size_t n) {
    dsp::exp(a, out, n);
}
void sqrtBlock(const float* a, float* out, std::size_t n) {
    dsp::sqrt(a, out, n);
}
void sqrBlock(const float* a, float* out, std::size_t n) {
    dsp::sqr(a, out, n);
}
// Sine and cosine element by element in double precision.
void sinBlock(const float* a, float* out, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j)
        out[j] = static_cast<float>(std::sin(static_cast<double>(a[j])));
}
void cosBlock(const float* a, float* out, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j)
        out[j] = static_cast<float>(std::cos(static_cast<double>(a[j])));
}
// Every element the smallest (largest) of the n.
void minBlock(const float* a, float* out, std::size_t n) {
    float v = 0;
    dsp::min(a, n, &v);
    dsp::set(v, out, n);
}
void maxBlock(const float* a, float* out, std::size_t n) {
    float v = 0;
    dsp::max(a, n, &v);
    dsp::set(v, out, n);
}

// Exactly one of the two pointers is set in a row; Evaluate reads the null one as a refusal when
// the number of operands does not fit.
struct OperatorRow {
    std::string_view name;
    TwoOperands two;
    OneOperand one;
};

constexpr OperatorRow kOperators[] = {
    {"+", addBlocks, nullptr},  {"-", subBlocks, nullptr},    {"*", mulBlocks, nullptr},
    {"/", divBlocks, nullptr},  {"ln", nullptr, lnBlock},     {"lg", nullptr, lgBlock},
    {"exp", nullptr, expBlock}, {"sqrt", nullptr, sqrtBlock}, {"sqr", nullptr, sqrBlock},
    {"sin", nullptr, sinBlock}, {"cos", nullptr, cosBlock},   {"min", nullptr, minBlock},
    {"max", nullptr, maxBlock},
};

// The row of an operator text; null when it names no operation.
const OperatorRow* operatorOf(std::string_view text) {
    for (const OperatorRow& row : kOperators)
        if (text == row.name) return &row;
    return nullptr;
}

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n";
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// A minus sign is not accepted, so "-5" is no constant, while "2.5" and ".5" are.
bool allDigitsOrPoints(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// A static empty list lets Evaluate bind a reference to it when there is no document, without
// copying the columns when there is one.
const std::vector<std::vector<double>>& noColumns() {
    static const std::vector<std::vector<double>> none;
    return none;
}

} // namespace

std::string ScratchBufferName(int i) {
    return "<Stack" + std::to_string(i) + ">";
}

// Only the pointer is kept: the document must outlive the calls that use it, and null leaves no
// columns to find.
void CCalculation::SetDocumentData(const DocArrayStructure* data) {
    data_ = data;
}

// A constant's value is not stored in the Operand, so GetOperand needs the text again. Column
// texts are compared with the plain decimal number, so "<Y0>" and "<Y07>" are unrecognised.
Operand CCalculation::Classify(const std::string& text, bool second) const {
    if (text == "<#>") return {OperandKind::RowNumbers, 0};
    if (allDigitsOrPoints(text)) return {OperandKind::Constant, 0};
    if (second && text == kOneOperandOnly) return {OperandKind::NoOperand, 0};
    if (text == "<X>" || text == "<x>") return {OperandKind::Column, 0};
    for (int k = 1; k < 200; ++k) {
        const std::string n = std::to_string(k);
        if (text == "<Y" + n + ">" || text == "<y" + n + ">") return {OperandKind::Column, k};
    }
    for (int i = 0; i < kScratchBufferCount; ++i)
        if (text == ScratchBufferName(i)) return {OperandKind::Scratch, i};
    return {OperandKind::Unrecognised, 0};
}

bool CCalculation::Evaluate(std::string resultName, std::string operand1, std::string operand2,
                            std::string operation, int count, ScratchBuffers buffers) {
    resultName = trimmed(resultName);
    operand1 = trimmed(operand1);
    operand2 = trimmed(operand2);
    operation = trimmed(operation);
    const OperatorRow* op = operatorOf(operation);
    const Operand a = Classify(operand1, false), b = Classify(operand2, true),
                  r = Classify(resultName, false);
    // Checked before count becomes unsigned and before the index is used; Classify gives a scratch
    // index from 0 to 9 only.
    if (count <= 0 || r.kind != OperandKind::Scratch || !buffers[static_cast<std::size_t>(r.index)])
        return false;
    const std::size_t n = static_cast<std::size_t>(count);
    ZeroedFloats workA(n), workB(n);
    if (!workA.data() || !workB.data()) return false;
    const auto& columns = data_ ? data_->columns : noColumns();
    const float* x = GetOperand(a, operand1, columns, buffers, count, {workA.data(), n});
    if (!x) return false;
    // A null y means "OneOperandOnly", but also a second operand that could not be fetched, such
    // as a column the document lacks. Both go on to the one-operand branch, where "+" is refused
    // because its row has no such function.
    const float* y = GetOperand(b, operand2, columns, buffers, count, {workB.data(), n});
    float* out = buffers[static_cast<std::size_t>(r.index)];
    if (y) {
        if (!op || !op->two) return false; // a one-operand operator or none computes nothing
        op->two(x, y, out, n);
        return true;
    }
    // The value is read from the operand's text and not from x. An operator text that is not in
    // the table arrives here just as the empty one does.
    if (!op) {
        // No operation named: the lone constant fills the result.
        dsp::set(static_cast<float>(LeadingNumber(operand1)), out, n);
        return true;
    }
    if (!op->one) return false; // a two-operand operator without its second operand
    op->one(x, out, n);
    return true;
}

int CCalculation::FindColumnIndex(int number) const {
    if (!data_) return -1;
    const auto& ids = data_->columnIds;
    // The index is tested before it is decremented, so position 0 is still visited and an empty
    // list ends at once without the unsigned index wrapping.
    for (std::size_t i = ids.size(); i-- > 0;)
        if (ids[i] == number) return static_cast<int>(i);
    return -1;
}

const float* CCalculation::GetOperand(Operand operand, const std::string& text,
                                      const std::vector<std::vector<double>>& columns, ScratchBuffers buffers,
                                      int count, std::span<float> work) const {
    // The smaller of count and the work size bounds the column copy; a negative count becomes 0.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), work.size());
    switch (operand.kind) {
    case OperandKind::RowNumbers:
        // Floats hold whole numbers exactly up to 16777216, so row numbers above that are rounded.
        for (std::size_t j = 0; j < work.size(); ++j)
            work[j] = static_cast<float>(j + 1);
        return work.data();
    case OperandKind::Constant:
        dsp::set(static_cast<float>(LeadingNumber(text)), work.data(), work.size());
        return work.data();
    case OperandKind::Scratch:
        // No copy is made, so the operand is the live buffer and the work array stays unused.
        return buffers[static_cast<std::size_t>(operand.index)];
    case OperandKind::Column: {
        const int position = FindColumnIndex(operand.index);
        if (position < 0) return nullptr;
        // at() throws when the id list is longer than the column list, instead of reading past the
        // end.
        const std::vector<double>& column = columns.at(static_cast<std::size_t>(position));
        // A column shorter than count fills only the head of the work array: with 3 values and a
        // count of 5, elements 3 and 4 stay as they were allocated.
        const std::size_t m = std::min(n, column.size());
        dsp::convert(column.data(), work.data(), m);
        return work.data();
    }
    case OperandKind::NoOperand:
    case OperandKind::Unrecognised:
        return nullptr;
    }
    return nullptr;
}

float CCalculation::MinValue(const float* values, int count) const {
    float v = 0;
    return count > 0 && dsp::min(values, static_cast<std::size_t>(count), &v) ? v : 0.0f;
}

float CCalculation::MaxValue(const float* values, int count) const {
    float v = 0;
    return count > 0 && dsp::max(values, static_cast<std::size_t>(count), &v) ? v : 0.0f;
}

// Unlike the other statistics, a count of zero or below and a failed allocation are reported
// before 0 is returned; null values give 0 silently. For 3 and 4 the squares are 9 and 16, their
// mean 12.5 and the result about 3.54.
float CCalculation::AvarageSqrValue(const float* values, int count) const {
    if (count == 0) {
        DebugReport(kReportZeroElements, kApplication, kSourceFile, kRmsFunction, "Point 4004");
        return 0.0f;
    }
    if (count < 0) {
        std::string message(kNegativeCount);
        message.replace(message.find("%d"), 2, std::to_string(count));
        DebugReport(message, kApplication, kSourceFile, kRmsFunction, "Point 4004");
        return 0.0f;
    }
    if (!values) return 0.0f;
    const std::size_t n = static_cast<std::size_t>(count);
    // The nothrow form makes a failed allocation come back as null, which the report below depends
    // on.
    std::unique_ptr<float[]> squares(new (std::nothrow) float[n]);
    if (!squares) {
        DebugReport(kReportNotCreated, kApplication, kSourceFile, kRmsFunction, "Point 4004_EXIT");
        return 0.0f;
    }
    // The squaring runs in place, so it is done on a copy to leave the caller's values alone.
    dsp::copy(values, squares.get(), n);
    dsp::sqr(squares.get(), n);
    float m = 0;
    dsp::mean(squares.get(), n, &m);
    return static_cast<float>(std::sqrt(static_cast<double>(m)));
}

float CCalculation::AverageValue(const float* values, int count) const {
    float v = 0;
    return count > 0 && dsp::mean(values, static_cast<std::size_t>(count), &v) ? v : 0.0f;
}

float CCalculation::StdDevValue(const float* values, int count) const {
    float v = 0;
    return count >= 2 && dsp::stdDev(values, static_cast<std::size_t>(count), &v) ? v : 0.0f;
}

float CCalculation::MainFrequency(const float* values, float rate, int count) const {
    if (count < 2 || !values) return 0.0f;
    const float m = AverageValue(values, count);
    int crossings = 0;
    for (int i = 0; i + 1 < count; ++i) {
        const float a = values[i], b = values[i + 1];
        // Each direction includes the mean at one end only, so a signal that passes exactly
        // through it counts once: with 1, 2, 3 and mean 2, the step 1 to 2 counts and 2 to 3 does
        // not.
        if ((a < m && m <= b) || (b <= m && m < a)) ++crossings;
    }
    // A full wave crosses the mean twice, hence the 2. The values 1, 3, 1, 3 at rate 100 cross
    // three times, giving 3 x 100 / 8 = 37.5.
    return static_cast<float>(crossings * static_cast<double>(rate) / (2.0 * count));
}

int InterpolateLinear(const double* xs, const float* ys, int n, const double* targets, float* out, int m) {
    // Both survive from one target to the next, so a run of ascending targets walks xs once
    // instead of searching from the start each time.
    int lo = 0, hi = 0;
    if (!out || m <= 0) return hi;
    if (!xs || !ys || !targets || n <= 0) {
        std::fill(out, out + m, 0.0f);
        return hi;
    }
    for (int j = 0; j < m; ++j) {
        const double t = targets[j];
        // Written as a negated range test so that NaN, for which both comparisons are false, takes
        // this branch too.
        if (!(t >= xs[0] && t <= xs[n - 1])) {
            out[j] = 0.0f;
            continue;
        }
        bool last = false;
        // lo climbs while xs[k] is not above t, and the first larger X becomes hi. With xs 0, 10,
        // 20 and t = 15, lo ends at 1 and hi at 2. A target below xs[lo] stops at once with hi
        // equal to lo and gets ys[lo] without interpolation.
        for (int k = lo; k < n; ++k) {
            // Tested first because no X lies above the last one, so the search would run out and
            // leave hi at an older bracket.
            if (t == xs[n - 1]) {
                lo = hi = n - 1;
                last = true;
                break;
            }
            if (t < xs[k]) {
                hi = k;
                break;
            }
            lo = k;
        }
        if (last || hi == lo) {
            out[j] = ys[lo];
            continue;
        }
        // xs[hi] is above t and xs[lo] is not, so the divisor is above 0 even where xs repeats a
        // value.
        const float f = static_cast<float>((t - xs[lo]) / (xs[hi] - xs[lo]));
        out[j] = ys[lo] + f * (ys[hi] - ys[lo]);
    }
    return hi;
}

void InterpolateLinearF(const float* xs, const float* ys, int n, const float* targets, float* out, int m) {
    if (!out || m <= 0) return;
    if (!xs || !ys || !targets || n <= 0) {
        std::fill(out, out + m, 0.0f);
        return;
    }
    int lo = 0, hi = 0;
    const float lastX = xs[n - 1];
    for (int j = 0; j < m; ++j) {
        const float t = targets[j];
        if (!(t >= xs[0] && t <= lastX)) {
            out[j] = 0.0f;
            continue;
        }
        // With a last X of 1000 the margin is about 0.1: 999.95 gives the last Y, 999.8 is
        // interpolated. The exact last X passes too, even when it is 0, so the search below always
        // meets a larger X.
        if (std::fabs(t + lastX) * 5e-5f >= std::fabs(t - lastX)) {
            lo = hi = n - 1;
            out[j] = ys[n - 1];
            continue;
        }
        for (int k = lo; k < n; ++k) {
            if (t < xs[k]) {
                hi = k;
                break;
            }
            lo = k;
        }
        if (hi == lo) {
            out[j] = ys[lo];
            continue;
        }
        const float f = (t - xs[lo]) / (xs[hi] - xs[lo]);
        out[j] = ys[lo] + f * (ys[hi] - ys[lo]);
    }
}
