// The column calculator: one operation of a postfix formula over whole
// columns (Evaluate), the six statistics of the statistics table, the
// position of a column by its number, and the two linear interpolations of
// the interpolated paste. Column arithmetic runs on 32-bit floats; the
// document's double columns are converted as they are fetched. The
// calculator reads the document's column ids and columns and never changes
// the document.
//
// Operands of Evaluate, after trimming: "<#>" the row numbers 1, 2, ...;
// digits and "." only, a constant; "<X>"/"<x>" column 0 and "<Y%i>"/"<y%i>"
// column i (1 to 199); "<Stack%i>" scratch buffer i (0 to 9); as operand 2,
// "OneOperandOnly" for none. Operators: "+", "-", "*", "/" with two
// operands; "ln", "lg", "exp", "sqrt", "sqr", "sin", "cos", "min", "max"
// with one; the empty operator copies a lone constant into every element.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct DocArrayStructure;

// Ten scratch buffers, one per intermediate-result name the evaluation of a
// formula can choose ("<Stack0>" to "<Stack9>"); each holds at least the
// count of floats Evaluate is given.
inline constexpr int kScratchBufferCount = 10;
using ScratchBuffers = std::array<float*, kScratchBufferCount>;

// "<Stack%i>" formatted with i.
std::string ScratchBufferName(int i);

inline constexpr const char* kOneOperandOnly = "OneOperandOnly";

// What an operand text names.
enum class OperandKind : int32_t {
    RowNumbers,
    Constant,
    Column,    // index: the column number
    Scratch,   // index: the buffer
    NoOperand, // "OneOperandOnly"
    Unrecognised,
};

struct Operand {
    OperandKind kind = OperandKind::Unrecognised;
    int index = 0;
};

class CCalculation {
public:
    CCalculation() = default;
    virtual ~CCalculation() = default;

    virtual void SetDocumentData(const DocArrayStructure* data);
    // One operation into the scratch buffer the result name names. True when
    // it wrote the result; false when it computed nothing (an operand 1 that
    // gives no values, a result name that is no buffer, a count not above 0,
    // an operator that does not fit the operands), the buffer then keeping
    // its contents. Throws std::out_of_range only for a document whose ids
    // and columns disagree.
    virtual bool Evaluate(std::string resultName, std::string operand1, std::string operand2,
                          std::string operation, int count, ScratchBuffers buffers);
    // The position of the last column whose id is number, -1 when none.
    virtual int FindColumnIndex(int number) const;
    virtual float MinValue(const float* values, int count) const;
    virtual float MaxValue(const float* values, int count) const;
    // The root mean square (the name keeps its spelling).
    virtual float AvarageSqrValue(const float* values, int count) const;
    virtual float AverageValue(const float* values, int count) const;
    virtual float StdDevValue(const float* values, int count) const;
    // The rate of mean crossings: c x rate / (2 x count).
    virtual float MainFrequency(const float* values, float rate, int count) const;
    // The operand's count floats: the work array filled, a scratch buffer
    // itself, or null.
    virtual const float* GetOperand(Operand operand, const std::string& text,
                                    const std::vector<std::vector<double>>& columns, ScratchBuffers buffers,
                                    int count, std::span<float> work) const;

    // How Evaluate reads an operand text (trimmed).
    Operand Classify(const std::string& text, bool second) const;

private:
    const DocArrayStructure* data_ = nullptr;
};

// A holder of one optional buffer, freed with the holder.
class CaptureEx {
public:
    void Keep(std::unique_ptr<uint8_t[]> buffer, std::size_t size) {
        buffer_ = std::move(buffer);
        size_ = buffer_ ? size : 0;
    }
    const uint8_t* Buffer() const { return buffer_.get(); }
    std::size_t Size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> buffer_;
    std::size_t size_ = 0;
};

// Linear interpolation of ys over ascending xs at each target, the search
// resuming where the previous target's bracket began (so targets are taken
// as ascending): a target outside xs (or NaN) gives 0, the last X exactly
// gives the last Y. Returns the upper index of the last target's bracket.
int InterpolateLinear(const double* xs, const float* ys, int n, const double* targets, float* out, int m);
// The same in single precision; a target within a relative 0.01 % of the
// last X (|t + x| x 5e-5 >= |t - x|) gives the last Y.
void InterpolateLinearF(const float* xs, const float* ys, int n, const float* targets, float* out, int m);
