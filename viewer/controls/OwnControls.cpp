// The suite's own controls: the graph, the spectrogram, the colour scale and
// the standard directories, with the types of their member tables.
#include "HostedControls.h"
#include "WrapperMembers.h"

using varnik::com::Variant;

// ---- graph

int16_t CBelvarctrl1::Display() {
    // Call sends the dispatch number to the control and hands the answer back in the type named
    // here. On a wrapper with no control the answer is that type's empty value (0, empty text, a
    // null pointer) and LastCallResult is E_UNEXPECTED.
    return Call<int16_t>(27);
}
int32_t CBelvarctrl1::Paint(const float* buffer) {
    // The samples travel as a bare address. No length goes with them, and the cast drops the
    // element type, so the float in the signature is the only check left on what the caller hands
    // over.
    return Call<int32_t>(28, {Variant(static_cast<const void*>(buffer))});
}
int32_t CBelvarctrl1::FormatX(std::u16string format) {
    return Call<int32_t>(30, {Variant(std::move(format))});
}
int32_t CBelvarctrl1::FormatY(std::u16string format) {
    return Call<int32_t>(31, {Variant(std::move(format))});
}
void CBelvarctrl1::AltC(const float* x) {
    // InvokeMethod brings no answer back here, so a refused call shows only in LastCallResult.
    InvokeMethod(32, {Variant(static_cast<const void*>(x))});
}
void CBelvarctrl1::PushToClipBoard() {
    InvokeMethod(33);
}
int32_t CBelvarctrl1::PutChnText(std::u16string text, int32_t index) {
    return Call<int32_t>(41, {Variant(std::move(text)), Variant(index)});
}
int32_t CBelvarctrl1::OutWindPtr(void* block) {
    // An untyped block: neither its layout nor its size is checked on the way to the control.
    return Call<int32_t>(49, {Variant(static_cast<const void*>(block))});
}
int32_t CBelvarctrl1::InWindPtr(void* buffer) {
    // The parameter is not const although the cast makes it so for the Variant; the signature
    // alone tells callers that the buffer may be written through.
    return Call<int32_t>(50, {Variant(static_cast<const void*>(buffer))});
}
void CBelvarctrl1::AltDate(const double* dates) {
    // These are doubles, unlike the floats of AltC. Once cast, the two look the same, so the
    // element type must be kept right here.
    InvokeMethod(52, {Variant(static_cast<const void*>(dates))});
}
void CBelvarctrl1::AutoScaleY() {
    InvokeMethod(58);
}
int32_t CBelvarctrl1::SaveGLDataToFile(std::u16string fileName) {
    return Call<int32_t>(61, {Variant(std::move(fileName))});
}
int32_t CBelvarctrl1::getStartPoint() {
    return Call<int32_t>(65);
}
int32_t CBelvarctrl1::getEndPoint() {
    return Call<int32_t>(66);
}
double* CBelvarctrl1::GetPointerToXCoords() {
    // The control answers with an address, and reading it as doubles is this wrapper's promise.
    // Nothing is copied or freed here, and the pointer is null when there is no control, so
    // callers test it first.
    return static_cast<double*>(Call<void*>(86));
}

// Each row makes a getter and a setter under one dispatch number. Methods and properties share one
// numbering per control, so a new row must not take a number used above, such as 27 or 58. The
// type must be the control's own: Xfirst as an integer would cut 0.25 to 0.
LORVANE_PROPERTY(CBelvarctrl1, uint32_t, ClrFon, 1)
LORVANE_PROPERTY(CBelvarctrl1, uint32_t, ClrGrf, 2)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, Size, 7)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, Number, 8)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, TypeLine, 9)
LORVANE_PROPERTY(CBelvarctrl1, double, Xfirst, 11)
LORVANE_PROPERTY(CBelvarctrl1, double, Xend, 12)
LORVANE_PROPERTY(CBelvarctrl1, double, Mathlx, 13)
LORVANE_PROPERTY(CBelvarctrl1, double, Mathdx, 14)
LORVANE_PROPERTY(CBelvarctrl1, double, Mathly, 15)
LORVANE_PROPERTY(CBelvarctrl1, double, Mathdy, 16)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, Px, 17)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, Ind, 18)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, Valid, 20)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, TypeAbs, 21)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, TypeXAxis, 36)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, TypeYAxis, 37)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, LineWidth, 39)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, Spectr, 44)
LORVANE_PROPERTY(CBelvarctrl1, std::u16string, TextYAxis, 45)
LORVANE_PROPERTY(CBelvarctrl1, std::u16string, TextXAxis, 46)
LORVANE_PROPERTY(CBelvarctrl1, int32_t, AltCoords, 48)

// ---- spectrogram

float CCindralctrl1::GetPointAt(int32_t x, int32_t y) {
    // Number 27 is Display on the graph; a dispatch number means something only together with its
    // class. The coordinates go in declared order, as two 32-bit integers.
    return Call<float>(27, {Variant(x), Variant(y)});
}
int32_t CCindralctrl1::SaveGLDataToFile(std::u16string fileName) {
    return Call<int32_t>(31, {Variant(std::move(fileName))});
}
int32_t CCindralctrl1::GetGLDataFromFile(std::u16string fileName) {
    return Call<int32_t>(32, {Variant(std::move(fileName))});
}
int32_t CCindralctrl1::Display() {
    return Call<int32_t>(33);
}
std::u16string CCindralctrl1::GetFormatXY() {
    return Call<std::u16string>(44);
}
int32_t CCindralctrl1::GetCindralLine(int32_t line, float* buffer) {
    // Only an int32_t is returned, so floats can come back through the buffer alone. Its length is
    // not sent, and the caller must make it large enough beforehand.
    return Call<int32_t>(49, {Variant(line), Variant(static_cast<const void*>(buffer))});
}
double* CCindralctrl1::GetPointerOfLineData() {
    // The elements are read as double, although GetPointAt answers in float. The array is not
    // copied, so it must not be freed by the caller on the strength of this wrapper.
    return static_cast<double*>(Call<void*>(54));
}

// The names repeat the graph's but the numbers do not: Xfirst is 1 here and 11 there, Size 13 and
// 7. ColorMin and ColorWidth are float, where Mathlx and its neighbours are double, and the type
// decides which kind of Variant is sent.
LORVANE_PROPERTY(CCindralctrl1, double, Xfirst, 1)
LORVANE_PROPERTY(CCindralctrl1, double, Xend, 2)
LORVANE_PROPERTY(CCindralctrl1, int32_t, Black, 3)
LORVANE_PROPERTY(CCindralctrl1, double, DeltaT, 6)
LORVANE_PROPERTY(CCindralctrl1, double, Mathlx, 9)
LORVANE_PROPERTY(CCindralctrl1, double, Mathdx, 10)
LORVANE_PROPERTY(CCindralctrl1, double, Mathly, 11)
LORVANE_PROPERTY(CCindralctrl1, double, Mathdy, 12)
LORVANE_PROPERTY(CCindralctrl1, int32_t, Size, 13)
LORVANE_PROPERTY(CCindralctrl1, int32_t, TypeXAxis, 19)
LORVANE_PROPERTY(CCindralctrl1, int32_t, Number, 25)
LORVANE_PROPERTY(CCindralctrl1, int32_t, CommentInd, 29)
LORVANE_PROPERTY(CCindralctrl1, std::u16string, CommentSTR, 30)
LORVANE_PROPERTY(CCindralctrl1, int32_t, Px, 34)
LORVANE_PROPERTY(CCindralctrl1, int32_t, Py, 35)
LORVANE_PROPERTY(CCindralctrl1, float, ColorMin, 40)
LORVANE_PROPERTY(CCindralctrl1, float, ColorWidth, 41)
LORVANE_PROPERTY(CCindralctrl1, int32_t, OrdinateData, 52)

// ---- colour scale

int32_t CWendractrl1::Redraw() {
    return Call<int32_t>(4);
}

// Mathly and Mathdy are 1 and 2 here, 15 and 16 on the graph, 11 and 12 on the spectrogram; a row
// copied between classes needs its number changed.
LORVANE_PROPERTY(CWendractrl1, double, Mathly, 1)
LORVANE_PROPERTY(CWendractrl1, double, Mathdy, 2)
LORVANE_PROPERTY(CWendractrl1, int32_t, Black, 3)
LORVANE_PROPERTY(CWendractrl1, int32_t, AutoColor, 8)

// ---- standard directories

std::u16string CDDurnel::Durnel(std::u16string name) {
    return Call<std::u16string>(3, {Variant(std::move(name))});
}
std::u16string CDDurnel::GetNextFileInDir(std::u16string dir, std::u16string file, std::u16string ext) {
    // All three arguments are texts, so swapping two of them still compiles; the order is
    // directory, file, extension. The tests pass the extension without a dot, as "dtu".
    return Call<std::u16string>(5,
                                {Variant(std::move(dir)), Variant(std::move(file)), Variant(std::move(ext))});
}
std::u16string CDDurnel::DurnelW(std::u16string name) {
    return Call<std::u16string>(6, {Variant(std::move(name))});
}
