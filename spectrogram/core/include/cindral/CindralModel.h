// The spectrogram's data side, without windows or drawing: the properties as
// stored, the settings record in use, the ring of Number image rows of Size
// values that a host fills row by row, the per-row time stamps, the explicit
// X coordinates, the comment slots and the buffers the drawing works in.
//
// The control binds the properties to its dispatch interface: for a put it
// calls the setter, which stores the value and runs the model's side of the
// change notification (clamps, record fields, reallocation). What only a
// window can do (invalidate, rebuild the palette, re-create the fonts, mark
// the control modified, trace) goes out through the hooks the control sets.
//
// All instances in a process share one recursive lock (moduleLock()); every
// writer of the image, the ring state and the record takes it where the
// control always took it, readers of single values do not.
//
// Memory: a Number change checks the buffers it needs against a budget (by
// default half the physical memory, at most 4 GiB) before allocating, and
// shrinks Number by the golden ratio down to 10 rows when they do not fit;
// buffers are allocated zeroed, so untouched pages cost nothing.
//
// Addresses handed out or taken (the Net variants, the pointer getters) are
// pointer-sized integers; the Net variants read whatever address a host in the
// same process gives, and only a null address can be refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cindral/SpectrogramSettings.h"

namespace cindral {

inline constexpr int32_t kMaxNumber = 32768;
inline constexpr int64_t kMaxCells = 40000000;  // Size x Number at most
inline constexpr int32_t kMinShrunkNumber = 10; // the golden-ratio retry stops here
inline constexpr int32_t kDrawColumns = 10000;  // columns of the two drawing buffers
inline constexpr int32_t kCommentSlots = 9;
inline constexpr int32_t kPaletteEntries = 2001;
inline constexpr std::size_t kRgbCellBytes = 45000000;
inline constexpr int32_t kNetCoordLimit = 408; // AltCNet copies at most this many

// Zeroed blocks for the model's buffers. A block of kLargeBlockBytes and more
// is its own mapping on 2 MiB boundaries with transparent huge pages asked
// for: a large ring is written row by row all over, and 4 KiB pages would
// cost a translation miss every few kilobytes. Null when it cannot be had.
inline constexpr std::size_t kLargeBlockBytes = std::size_t(32) << 20;
void* allocateZeroedBlock(std::size_t bytes);
void freeZeroedBlock(void* block, std::size_t bytes);

// A zeroed heap block of T that frees itself; allocation failure leaves it empty.
template <typename T> class ZeroedBuffer {
public:
    ZeroedBuffer() = default;
    ~ZeroedBuffer() { reset(); }
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
    bool allocate(std::size_t count) {
        reset();
        if (count == 0) return true;
        if (count > SIZE_MAX / sizeof(T)) return false;
        ptr_ = static_cast<T*>(allocateZeroedBlock(count * sizeof(T)));
        count_ = ptr_ ? count : 0;
        return ptr_ != nullptr;
    }
    void reset() {
        if (ptr_) freeZeroedBlock(ptr_, count_ * sizeof(T));
        ptr_ = nullptr;
        count_ = 0;
    }
    void swap(ZeroedBuffer& other) noexcept {
        std::swap(ptr_, other.ptr_);
        std::swap(count_, other.count_);
    }
    T* data() const { return ptr_; }
    std::size_t size() const { return count_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    T& operator[](std::size_t i) const { return ptr_[i]; }

private:
    T* ptr_ = nullptr;
    std::size_t count_ = 0;
};

// What the model asks of the window around it. Unset hooks do nothing.
struct CindralHooks {
    std::function<void()> invalidate;       // redraw the control
    std::function<void()> setModified;      // the stored properties changed
    std::function<void()> rebuildPalette;   // Black changed
    std::function<void()> recreateFonts;    // FontSize or FontName changed
    std::function<void()> clampWindows;     // clamp the X and time windows in use
    std::function<void()> completeRowOrder; // bring every visible row of row_order up to date
    std::function<void(const std::string&)> trace;
};

// The module-wide lock of every spectrogram in the process.
std::recursive_mutex& moduleLock();

// Busy share of the first processor in percent since the previous sample,
// from /proc/stat (iowait counted as idle), sampled at most every 50 ms; the
// previous result in between; 0 when the file cannot be read. Process-wide.
int32_t CpuLoadPercent();
// The same over another file (tests), with its own sample.
class CpuLoadSampler {
public:
    explicit CpuLoadSampler(std::string path, int64_t minIntervalNs = 50000000);
    int32_t sample();

private:
    std::string path_;
    int64_t minIntervalNs_;
    int64_t lastReadNs_ = 0;
    bool readOnce_ = false;
    uint64_t prevIdle_ = 0;
    uint64_t prevTotal_ = 0;
    int32_t prevResult_ = 0;
};

// Half the physical memory, at most 4 GiB.
uint64_t DefaultMemoryBudget();

// Rules the read-out format follows when set or loaded: from the fourth
// conversion on, a '%' is doubled so that it prints literally; at most 199 units.
std::u16string FilterReadoutFormat(std::u16string_view format);

// One cell of a text value block: its column (row of the image), its line
// (point of the image) and its value.
using CellSink = std::function<void(int32_t column, int32_t line, float value)>;
// Scans a value block: tab-ended cells, CR, LF or CR LF ending a line. A cell
// is handed over only when its tab is reached and column < columnsLimit and
// line < linesLimit.
void ScanValueCells(const char* text, std::size_t length, int32_t linesLimit, int32_t columnsLimit,
                    const CellSink& sink);
// The value of one cell's text (without its tab), as the scanner computes it.
float ParseCellValue(const char* text, std::size_t length);

class CCindralModel {
public:
    CCindralModel();
    ~CCindralModel();
    CCindralModel(const CCindralModel&) = delete;
    CCindralModel& operator=(const CCindralModel&) = delete;

    CindralHooks hooks;

    // ---- properties as stored (defaults of a new control) ----------------------
    double m_Xfirst = 1, m_Xend = 100;
    int32_t m_Black = 0;
    uint32_t m_ClrDig = 0x8080, m_ClrFon = 0xF0F0F0, m_ClrLeg = 0xC02020, m_ClrGrd = 0xC0C0;
    double m_DeltaT = 1;
    double m_Mathlx = 1, m_Mathdx = 99, m_Mathly = 0, m_Mathdy = 100;
    int32_t m_Size = 100;
    int32_t m_TypeAbs = 0;
    int32_t m_FontSize = 14;
    std::u16string m_FontName = u"Arial";
    int32_t m_TypeYAxis = 0, m_TypeXAxis = 0, m_TypeYData = 0;
    std::u16string m_TextXAxis, m_TextYAxis;
    double m_Reference = 0.001;
    int32_t m_AltCoords = 0;
    int32_t m_Number = 100;
    int32_t m_CommentInd = 0;
    std::u16string m_CommentSTR = u"Test";
    int32_t m_Px = 0, m_Py = 0;
    int32_t m_MakeUpor = 0;
    double m_UporNis = 0, m_UporVerh = 100;
    float m_ColorMin = 0, m_ColorWidth = 0;
    int32_t m_bwithPicture = 0;
    std::u16string m_sPictureName;

    // Setters: store the value and run the model's side of its notification.
    void SetXfirst(double v);
    void SetXend(double v);
    void SetBlack(int32_t v);
    void SetClrDig(uint32_t v);
    void SetClrFon(uint32_t v);
    void SetDeltaT(double v);
    void SetClrLeg(uint32_t v);
    void SetClrGrd(uint32_t v);
    void SetMathlx(double v);
    void SetMathdx(double v);
    void SetMathly(double v);
    void SetMathdy(double v);
    void SetSize(int32_t v);
    void SetTypeAbs(int32_t v);
    void SetFontSize(int32_t v);
    void SetFontName(std::u16string_view v);
    void SetTypeYAxis(int32_t v);
    void SetTypeXAxis(int32_t v);
    void SetTypeYData(int32_t v);
    void SetTextXAxis(std::u16string_view v);
    void SetTextYAxis(std::u16string_view v);
    void SetReference(double v);
    void SetAltCoords(int32_t v);
    void SetNumber(int32_t v);
    void SetCommentInd(int32_t v);
    void SetCommentSTR(std::u16string_view v);
    void SetPx(int32_t v);
    void SetPy(int32_t v);
    void SetMakeUpor(int32_t v);
    void SetUporNis(double v);
    void SetUporVerh(double v);
    void SetColorMin(float v);
    void SetColorWidth(float v);
    void SetbwithPicture(int32_t v);

    // The notifications themselves, for a binding that stores the member first.
    void OnXfirstChanged();
    void OnXendChanged();
    void OnBlackChanged();
    void OnClrDigChanged();
    void OnClrFonChanged();
    void OnDeltaTChanged();
    void OnClrLegChanged();
    void OnClrGrdChanged();
    void OnMathlxChanged();
    void OnMathdxChanged();
    void OnMathlyChanged();
    void OnMathdyChanged();
    void OnSizeChanged();
    void OnTypeAbsChanged();
    void OnFontSizeChanged();
    void OnFontNameChanged();
    void OnTypeYAxisChanged();
    void OnTypeXAxisChanged();
    void OnTypeYDataChanged();
    void OnTextXAxisChanged();
    void OnTextYAxisChanged();
    void OnReferenceChanged();
    void OnAltCoordsChanged();
    void OnNumberChanged();
    void OnCommentIndChanged();
    void OnCommentSTRChanged();
    void OnPxChanged();
    void OnPyChanged();
    void OnMarkModifiedOnly();
    void OnColorMinChanged();
    void OnColorWidthChanged();
    void OnbwithPictureChanged();

    // Copies the properties into the record, as construction does.
    void FillSettingsFromProperties();
    // After the stored properties were loaded (the property exchange).
    void SettingsAfterPropertyExchange();

    // ---- structure ---------------------------------------------------------------
    bool AllocateBuffers();
    void Reset();
    int32_t ApplyLoadedSettings();
    void ParseImageText(const char* text, int32_t pointsLimit, int32_t rowsLimit, std::size_t length);
    void setMemoryBudget(uint64_t bytes) { memoryBudget_ = bytes; }
    uint64_t memoryBudget() const { return memoryBudget_; }
    // Brings Size and Number of a file to the image at once (the order of the
    // two changes chosen so that neither cuts the other needlessly).
    bool ResizeImage(int32_t size, int32_t number);

    // ---- rows in ----------------------------------------------------------------
    int32_t Paint(const float* buffer);
    int32_t PaintDouble(const double* buffer);
    int32_t PaintNet(intptr_t address);
    int32_t PaintNotDraw(const float* buffer);
    int32_t PaintNaN();
    int32_t PaintLine(int32_t indexLine, const float* buffer);
    int32_t PaintAll(const float* buffer, int32_t xsize, int32_t ysize);
    void AltC(const float* buffer);
    void AltCDouble(const double* buffer);
    void AltCNet(intptr_t address);
    int32_t SetData(double date);
    int32_t SetDataNext();
    bool GetOrdinateData() const { return ordinate_dates; }
    void SetOrdinateData(bool value);
    int32_t Display();

    // ---- read back -------------------------------------------------------------
    float GetPointAt(int32_t x, int32_t y) const;
    int32_t GetCindralLine(int32_t line, float* buffer) const;
    int32_t GetCindralColumn(int32_t column, float* buffer) const;
    intptr_t GetMassivePointer(int32_t i, int32_t j) const;
    intptr_t GetPointerLineMassive(int32_t iLine) const;
    int32_t GetQuantityUsedLines() const;
    intptr_t GetPointerOfLineData();

    // ---- state (read by drawing and the file functions) -------------------------
    SpectrogramSettings settings{};
    ZeroedBuffer<float> image;
    int32_t current_row = -1;
    bool ring_full = false;
    std::vector<double> row_times;
    bool ordinate_dates = false;
    std::vector<float> x_coords;
    std::u16string comments[kCommentSlots];
    ZeroedBuffer<uint32_t> palette;
    ZeroedBuffer<float> column_resize;          // kDrawColumns x Number
    ZeroedBuffer<float> row_order;              // kDrawColumns x Number
    std::vector<float> column_edges;            // Size + 10
    std::vector<float> row_edges;               // Number + 1
    ZeroedBuffer<int32_t> pixel_columns_bounds; // 10,000
    ZeroedBuffer<int32_t> pixel_rows_bounds;    // 1,500
    ZeroedBuffer<uint8_t> rgb_cells;
    double delta_t_days = 1.0 / 86400;
    bool needs_layout = true;
    bool redraw_armed = false;
    bool modified = false;
    int32_t cursor_point = 0, cursor_row = 0;
    // Drawing state the automatic colour range reads (set by drawing).
    int32_t first_visible_row = 0, last_visible_row = -1, pixel_columns = 0;
    // Scales derived at the first allocation.
    double x_scale = 0, x_offset = 0, cursor_pixel_x = 0, cursor_pixel_y = 0;

    int32_t allocatedSize() const { return allocSize_; }
    int32_t allocatedNumber() const { return allocNumber_; }

private:
    int32_t appendRow(const void* values, int kind, int32_t threshold, bool gate);
    void redrawGate(int32_t threshold);
    void invalidate() const;
    void markModified();
    void trace(const std::string& text) const;
    bool allocateRows(int32_t number);
    void applySizeChange();
    void applyNumberChange();
    void automaticColourRange();

    int32_t allocSize_ = 0;
    int32_t allocNumber_ = 0;
    uint64_t memoryBudget_;
};

} // namespace cindral
