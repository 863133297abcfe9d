// Cindral, the spectrogram control: the ActiveX object over the spectrogram
// model (spectrogram/core). Hosts create it by ProgID "CINDRAL.CindralCtrl.1",
// push rows through its dispatch interface and see them drawn as a coloured
// time-frequency image with OpenGL: on every paint the visible part of the
// image ring is resized onto the plot's pixel grid with two cubic resizes,
// mapped through the colour range onto a 2,001-entry palette and drawn as one
// pixel rectangle (both axes compressed) or one quad per cell.
//
// Every instance in the process shares the model's one recursive lock; the
// whole paint, the property notifications that touch the record and every row
// append run under it. Failures of the set-up go to a log control made on
// first need (a child window, control id 1702) and are announced to the
// suite's main window (the post-office window named "Varnik") with message
// 1137; failing resize calls are traced to the debug output.
#pragma once

#include "cindral/CindralModel.h"
#include "cindral/DibImage.h"

#include "varnik/com/members.h"
#include "varnik/dsp/image.h"
#include "varnik/ui/olectl.h"

#include <wx/image.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxCursor;
struct ResourceTable;

namespace varnik::ui {
class ControlHost;
class GlSurface;
} // namespace varnik::ui

class CCindralApp : public COleControlModule {
public:
    CCindralApp();
    bool InitInstance() override;
};

CCindralApp& cindralApp();
// The members of the dispatch interface, each declared once.
const std::vector<varnik::com::MemberRow>& cindralMembers();

namespace cindral {

inline constexpr DWORD kCindralVersion = 0x00010000; // property exchange 1.0
inline constexpr uint32_t kReportWindowMessage = 1137;
inline constexpr int kLogControlId = 1702;
inline constexpr char kMainWindowName[] = "Varnik";
// The log control of the suite (sim/logcontrol stands for it).
inline constexpr char kLogControlClass[] = "{5D3C8A40-1E6F-4B27-9C58-3A0F7E1D4002}";
inline constexpr int kFontLists = 1202; // per font: 1,152 code points and the 50 below
inline constexpr int kDirectCodePoints = 1152;
// The glyphs beyond the direct range that texts use (super- and subscripts,
// the bullet operator, the bullet), at list base + 1,152 + their position.
extern const char16_t kExtraCodePoints[50];

// Entries of the control's table of translated texts.
enum class UiText : int { kNoData, kResultFile, kAllFiles, kErrorCode, kCount };
// Built once per process on first use, whichever thread comes first.
const std::vector<std::u16string>& UiTexts();
inline const std::u16string& UiTextOf(UiText t) {
    return UiTexts()[static_cast<std::size_t>(t)];
}

// One argument of the read-out: a number, or (for "%s") a text.
struct ReadoutArg {
    double number = 0;
    bool isText = false;
    std::string text;
    static ReadoutArg of(double v) { return {v, false, {}}; }
    static ReadoutArg of(std::string t) { return {0, true, std::move(t)}; }
};
// Prints a format from outside with these arguments: literal text, "%%",
// and conversions of the arguments' kinds in order (floating ones with
// flags, width and precision below 1,000; "%s" for a text); anything else,
// and any conversion beyond the arguments, is printed literally. At most
// 500 bytes of UTF-8.
std::string FormatReadout(const std::string& format, const std::vector<ReadoutArg>& args);
// The format with every match of %[0-9.]*g.* replaced by the text.
std::string ReadoutNoDataFormat(const std::string& format, const std::u16string& noData);
// The format whose second conversion prints the date text; empty without a second '%'.
std::string ReadoutDateFormat(const std::string& format);
// An OLE DATE as text by a picture ("HH:mm:ss"), empty when it cannot be shown.
std::u16string DateText(double date, const char16_t* picture);

// The zones of the axes' strips and the plot, each with its cursor.
inline constexpr int kZones = 10;
void AddCursors(ResourceTable& resources);

// Packed colour (red in the low byte) of palette position t in 0..1.
uint32_t PaletteColor(double t, bool black);

// Formats and writes a trace line to the debug output; nothing for a null format.
void TraceStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The texts of the report helpers and of the set-up failures.
extern const char kReportModule[];           // "Cindral.ocx"
extern const char kReportSourceFile[];       // "CindralCtrl"
extern const char kReportNegativeElements[]; // its "%d" is the size asked for
extern const char kErrPixFormat[];
extern const char kErrSetPixelFormat[];
extern const char kErrHrc[];

struct ReportRecord {
    std::string text;
    int32_t level = 1;
    int32_t kind = 0;
    int32_t code = 0;
    uint32_t message = kReportWindowMessage;
};

// A resize set-up kept between paints and re-made only when its sizes change.
struct ResizeSlot {
    varnik::dsp::CubicResize setup;
    bool made = false;
};

// One font's glyph lists (bitmaps from FreeType, face by fontconfig).
struct FontSpec {
    std::string face; // the file's family as fontconfig matched it
    int height = 14;  // character height in pixels
    int width = 6;    // average character width
    bool bold = false;
};

} // namespace cindral

class CCindralCtrl : public COleControl {
public:
    CCindralCtrl();
    ~CCindralCtrl() override;

    varnik::com::HRESULT getIdOfName(std::string_view name, varnik::com::DispId* id) override;
    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void DoPropExchange(CPropExchange* pPX) override;
    void OnResetState() override;
    void OnCreateWindow() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroyWindow() override;
    void OnMouseMove(UINT flags, CPoint p) override;
    void OnLButtonDown(UINT flags, CPoint p) override;
    void OnLButtonUp(UINT flags, CPoint p) override;
    void OnLButtonDblClk(UINT flags, CPoint p) override;
    void OnRButtonDown(UINT flags, CPoint p) override;
    void OnRButtonUp(UINT flags, CPoint p) override;
    void OnMButtonDown(UINT flags, CPoint p) override;
    void OnMButtonUp(UINT flags, CPoint p) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint screen) override;
    void OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    void OnTimer(UINT id) override;

    cindral::CCindralModel m_Model;

    // ---- drawing (one paint of the OpenGL canvas) ----------------------------------
    void GlPaint(int width, int height);
    bool PrepareOGL(const CRect& rect);
    void ClampTimeWindow();
    void ClampXWindow();
    void ResetTimeWindow();
    void ComputeScales();
    void BuildPixelGrid();
    // Brings the visible rows into time order at the pixel columns; a paint
    // whose rows are compressed brings only the rows the row resize reads.
    int SetXYpix(bool allRows = false);
    int OptY();
    int DrawBitmap();
    int DrawImagePixels();
    void RebuildPalette();
    void CreateFonts();
    bool BuildFontLists();
    void ReleaseFontLists();
    // The lists a text calls: its code points through the list base and the table.
    std::vector<uint32_t> FontListsOf(const std::u16string& text, bool bold) const;
    // The passes drawn around the image: the frame, axes and captions (-1
    // without a window or image), the picture background, the cursor and
    // the read-out, the copy to the clipboard.
    int DrawAxes();
    void DrawUniformXTicks();
    void DrawUniformXLabels();
    int DrawExplicitX(bool ticks, bool labels);
    void DrawTimeTicks();
    int DrawTimeLabels();
    void PlaceCursor();
    void DrawCursorCross();
    int DrawCursorReadout();
    void DrawCursorAndReadout();
    void DrawPictureBackground();
    // The background picture: read (its message shown on failure), made the
    // texture (with the context current), named by the host.
    bool LoadDibImage(const std::u16string& file, cindral::RgbImage& out);
    void LoadPicture(const std::u16string& file);
    void SetPictureName(std::u16string_view name);
    void ShowPictureMessage(const std::string& text);
    std::function<void(const std::string&)> m_PictureMessage;
    std::pair<int32_t, int32_t> m_PictureSize{0, 0};
    // Draws the control once more, at the rectangle's width rounded down to
    // a multiple of 4, into a framebuffer of its own context and reads it
    // back (24 bits); false without a context. DrawPicture stretches that
    // picture onto a place of the device context a host registered with the
    // window layer (a window, memory, printer or SVG context), its handle
    // passed pointer-sized; an unknown handle draws nothing.
    bool RenderToDib(const CRect& rect, wxImage& out);
    void DrawPicture(std::uintptr_t hdc, int32_t x, int32_t y, int32_t width, int32_t height);
    void CopyToClipboardIfAsked();
    // Texts in the normal (or bold) font: width from the glyph advances,
    // height the font's cell (0 for no text), drawn from the baseline origin.
    double TextWidth(const std::u16string& text, bool bold = false) const;
    int TextHeight(const std::u16string& text) const;
    void DrawText(double x, double y, const std::u16string& text, uint32_t rgb, bool bold = false);
    // The read-out of the cursor cell as the paint prints it.
    std::u16string ReadoutText();
    struct DrawnText {
        std::u16string text;
        int x = 0, y = 0; // baseline origin
        bool bold = false;
    };
    std::vector<DrawnText> m_DrawnTexts; // the texts of the last paint, in order
    std::u16string m_LastReadout;
    int32_t m_PreviousLeftX = 0;
    // 'C' asks for the next paint on the clipboard: read before the swap, put there after it.
    bool m_CopyToClipboard = false;
    wxImage m_ClipboardImage;

    bool m_GlReady = false;
    bool m_Printing = false;
    bool m_FontsChanged = true;
    float m_PointStep = 0;
    float m_XScale = 0, m_XOffset = 0, m_TScale = 0, m_TOffset = 0;
    int32_t m_FirstVisiblePoint = 0, m_LastVisiblePoint = -1;
    bool m_CompressX = false, m_CompressY = false;
    int32_t m_PixelRows = 0;
    bool m_MinHeightReached = false;
    bool m_RowOrderPartial = false;
    uint32_t m_PictureTexture = 0; // the background picture's texture, once one is loaded
    int m_CanvasHeight = 0;
    cindral::ResizeSlot m_ResizeX, m_ResizeY;
    cindral::FontSpec m_NormalFont, m_BoldFont;
    uint32_t m_NormalListBase = 0, m_BoldListBase = 0;
    std::vector<float> m_NormalAdvances, m_BoldAdvances;
    int m_TextHeight = 0; // cell height of the normal font
    std::unique_ptr<varnik::ui::GlSurface> m_Surface;
    // Called after the image and before the buffers are swapped, with the
    // canvas's size (a test host reads the frame back here).
    std::function<void(int width, int height)> m_BeforeSwap;
    varnik::ui::GlSurface* surface() const { return m_Surface.get(); }

    // ---- navigation -------------------------------------------------------------------
    // The zone of a client point (-1 outside them all), its cursor installed.
    int HitZone(int x, int y);
    void LoadCursors();
    // Zooms about the cursor pixel by f (out: the window grows by 1 / f);
    // a wheel step measures the shift with the new width, a click with the old.
    void ZoomTime(bool out, float f, bool wheel);
    void ZoomX(bool out, float f, bool wheel);
    int32_t VisiblePoints() const;
    void OnZoomStep(bool time);
    // Mathly, Mathdy, Mathlx and Mathdx from the window in use; redraws.
    void WindowToProperties();
    struct ZoomSequence {
        bool time = false;
        int remaining = 0;
    };
    std::vector<ZoomSequence> m_ZoomSequences;
    std::unique_ptr<wxCursor> m_Cursors[cindral::kZones];
    int m_LastZone = -1;
    // The delta of the last Ctrl or Shift wheel turn, one for the process.
    static inline int16_t s_WheelDelta = 0;

    // ---- reports ---------------------------------------------------------------------
    void ReportMessage(const cindral::ReportRecord& record);
    std::function<void(const cindral::ReportRecord&)> m_ReportObserver; // sees every report first
    void ReportError(const std::string& text, int32_t kind, int32_t code);
    bool CreateLogControl();
    std::u16string m_ControlName;
    std::unique_ptr<varnik::ui::ControlHost> m_LogControl;
    uint32_t m_MainWindow = 0;

    // ---- members of the dispatch interface served here ------------------------------
    void AboutBox();
    std::u16string GetSaveFormat();
    double GetMathCursorX() const;
    void SetMathCursorX(double v);
    void Formatxy(std::u16string_view format);
    std::u16string GetFormatXY() const;

private:
    void reportResizeSize(const char* function, const char* detail, int64_t count);
    int resizeInto(cindral::ResizeSlot& slot, varnik::dsp::ImageSize src, varnik::dsp::ImageSize dst,
                   const char* function, const char* specDetail, const char* workDetail);
    bool m_PrepareReported = false;
};

class CCindralPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};
