// The viewer's hosted controls: one thin wrapper class per control, which
// creates the control by its class id through the component layer (and
// registers the control's library first when the settings store does not
// know it) and calls it by dispatch number with the argument types of the
// control's own member table. Addresses travel as the Variant's pointer
// kind. On a wrapper whose control is not there, getters answer 0 or an
// empty text and setters and methods do nothing; Create says why it failed
// in a user's words (LastError). The grid wrapper also forwards the wheel
// and the right button to its parent window and keeps Enter and Escape from
// the dialog it sits in. Everything runs on the user-interface thread.
#pragma once

#include "varnik/com/result.h"
#include "varnik/com/unknown.h"
#include "varnik/com/variant.h"
#include "varnik/ui/afx.h"
#include "varnik/ui/container.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxWindow;

// Twips (1440 to the logical inch) in one pixel of the display, from its
// horizontal pixels per logical inch (15 at 96).
double TwipsPerPixel();
int PixelsToTwips(int pixels);
int TwipsToPixels(int twips);

// Messages the wrappers and the edits send or post to their parent window.
inline constexpr UINT WM_GRID_WHEEL_AWAY = 1028;
inline constexpr UINT WM_GRID_WHEEL_TOWARDS = 1029;
inline constexpr UINT WM_GRID_RBUTTON_UP = 1030;
inline constexpr UINT WM_RICHEDIT_KILLFOCUS = 1032;
inline constexpr UINT WM_EDIT_ENTER = 1033;
inline constexpr UINT WM_RICHEDIT_KEYUP = 1041;
inline constexpr UINT WM_RICHEDIT_ENTER = 1042;
inline constexpr UINT WM_RICHEDIT_RBUTTON_DOWN = 1043;

// Common base of the wrappers: one hosted control, made by class id.
class CHostedControlWrapper {
public:
    CHostedControlWrapper();
    virtual ~CHostedControlWrapper();
    CHostedControlWrapper(const CHostedControlWrapper&) = delete;
    CHostedControlWrapper& operator=(const CHostedControlWrapper&) = delete;

    // Creates the control by class id (or ProgID) as a child of `parent` at
    // `rect`, with child number `id`. Returns the HRESULT (S_OK on success);
    // on failure the wrapper stays empty and LastError() tells why in words.
    varnik::com::HRESULT Create(std::string_view clsid, wxWindow* parent, const CRect& rect, UINT id);
    // Create with the wrapper's own class id (ClassId()).
    varnik::com::HRESULT Create(wxWindow* parent, const CRect& rect, UINT id);
    virtual std::string_view ClassId() const = 0;
    bool IsCreated() const;        // a control is there
    wxWindow* GetSafeHwnd() const; // the control's window, or null
    UINT GetDlgCtrlID() const;
    void MoveWindow(const CRect& r);
    void ShowWindow(bool show);
    void DestroyWindow(); // the control goes; the wrapper is empty again
    const std::u16string& LastError() const;
    varnik::ui::ControlHost* Host() const; // null when not created
    // The window given as parent at creation (null before).
    wxWindow* GetParent() const { return parent_; }
    // Events of the control (dispatch id, name, arguments).
    void SetEventHandler(varnik::ui::ControlHost::EventHandler h);
    // Raw dispatch calls (what the typed members use).
    varnik::com::Variant GetProperty(varnik::com::DispId id, std::vector<varnik::com::Variant> args = {});
    varnik::com::HRESULT SetProperty(varnik::com::DispId id, varnik::com::Variant value,
                                     std::vector<varnik::com::Variant> args = {});
    varnik::com::Variant InvokeMethod(varnik::com::DispId id, std::vector<varnik::com::Variant> args = {});
    // The HRESULT of the last dispatch call (E_UNEXPECTED when no control was there).
    varnik::com::HRESULT LastCallResult() const { return lastCall_; }

protected:
    // Runs once the control's window exists (the grid hooks its input here).
    virtual void OnControlCreated() {}
    // Typed forms of the raw calls: the answer in the member's type (0 or
    // empty when the call failed or gave another kind that does not convert).
    template <class T> T Get(varnik::com::DispId id, std::vector<varnik::com::Variant> args = {});
    template <class T> T Call(varnik::com::DispId id, std::vector<varnik::com::Variant> args = {});

private:
    std::unique_ptr<varnik::ui::ControlHost> host_;
    varnik::ui::ControlHost::EventHandler handler_;
    wxWindow* parent_ = nullptr;
    UINT id_ = 0;
    std::u16string lastError_;
    varnik::com::HRESULT lastCall_ = varnik::com::S_OK;
};

// The graph control.
class CBelvarctrl1 : public CHostedControlWrapper {
public:
    static constexpr std::string_view kClassId = "{4B8E1D20-7C3A-4F95-B2E6-91A0C5D37002}";
    std::string_view ClassId() const override { return kClassId; }

    int16_t Display();                                      // 27
    int32_t Paint(const float* buffer);                     // 28
    int32_t FormatX(std::u16string format);                 // 30
    int32_t FormatY(std::u16string format);                 // 31
    void AltC(const float* x);                              // 32
    void PushToClipBoard();                                 // 33
    int32_t PutChnText(std::u16string text, int32_t index); // 41
    int32_t OutWindPtr(void* block);                        // 49: the settings block to take
    int32_t InWindPtr(void* buffer);                        // 50: the settings block copied into it
    void AltDate(const double* dates);                      // 52
    void AutoScaleY();                                      // 58
    int32_t SaveGLDataToFile(std::u16string fileName);      // 61
    int32_t getStartPoint();                                // 65
    int32_t getEndPoint();                                  // 66
    double* GetPointerToXCoords();                          // 86

    uint32_t GetClrFon(); // 1
    void SetClrFon(uint32_t v);
    uint32_t GetClrGrf(); // 2
    void SetClrGrf(uint32_t v);
    int32_t GetSize(); // 7
    void SetSize(int32_t v);
    int32_t GetNumber(); // 8
    void SetNumber(int32_t v);
    int32_t GetTypeLine(); // 9
    void SetTypeLine(int32_t v);
    double GetXfirst(); // 11
    void SetXfirst(double v);
    double GetXend(); // 12
    void SetXend(double v);
    double GetMathlx(); // 13
    void SetMathlx(double v);
    double GetMathdx(); // 14
    void SetMathdx(double v);
    double GetMathly(); // 15
    void SetMathly(double v);
    double GetMathdy(); // 16
    void SetMathdy(double v);
    int32_t GetPx(); // 17
    void SetPx(int32_t v);
    int32_t GetInd(); // 18
    void SetInd(int32_t v);
    int32_t GetValid(); // 20
    void SetValid(int32_t v);
    int32_t GetTypeAbs(); // 21
    void SetTypeAbs(int32_t v);
    int32_t GetTypeXAxis(); // 36
    void SetTypeXAxis(int32_t v);
    int32_t GetTypeYAxis(); // 37
    void SetTypeYAxis(int32_t v);
    int32_t GetLineWidth(); // 39
    void SetLineWidth(int32_t v);
    int32_t GetSpectr(); // 44
    void SetSpectr(int32_t v);
    std::u16string GetTextYAxis(); // 45
    void SetTextYAxis(std::u16string v);
    std::u16string GetTextXAxis(); // 46
    void SetTextXAxis(std::u16string v);
    int32_t GetAltCoords(); // 48
    void SetAltCoords(int32_t v);
};

// The spectrogram control.
class CCindralctrl1 : public CHostedControlWrapper {
public:
    static constexpr std::string_view kClassId = "{2F7B9C30-6A1D-4E83-B5C2-7D4E0A9F1002}";
    std::string_view ClassId() const override { return kClassId; }

    float GetPointAt(int32_t x, int32_t y);              // 27
    int32_t SaveGLDataToFile(std::u16string fileName);   // 31
    int32_t GetGLDataFromFile(std::u16string fileName);  // 32
    int32_t Display();                                   // 33
    std::u16string GetFormatXY();                        // 44
    int32_t GetCindralLine(int32_t line, float* buffer); // 49
    double* GetPointerOfLineData();                      // 54: the rows' dates

    double GetXfirst(); // 1
    void SetXfirst(double v);
    double GetXend(); // 2
    void SetXend(double v);
    int32_t GetBlack(); // 3
    void SetBlack(int32_t v);
    double GetDeltaT(); // 6
    void SetDeltaT(double v);
    double GetMathlx(); // 9
    void SetMathlx(double v);
    double GetMathdx(); // 10
    void SetMathdx(double v);
    double GetMathly(); // 11
    void SetMathly(double v);
    double GetMathdy(); // 12
    void SetMathdy(double v);
    int32_t GetSize(); // 13
    void SetSize(int32_t v);
    int32_t GetTypeXAxis(); // 19
    void SetTypeXAxis(int32_t v);
    int32_t GetNumber(); // 25
    void SetNumber(int32_t v);
    int32_t GetCommentInd(); // 29
    void SetCommentInd(int32_t v);
    std::u16string GetCommentSTR(); // 30
    void SetCommentSTR(std::u16string v);
    int32_t GetPx(); // 34
    void SetPx(int32_t v);
    int32_t GetPy(); // 35
    void SetPy(int32_t v);
    float GetColorMin(); // 40
    void SetColorMin(float v);
    float GetColorWidth(); // 41
    void SetColorWidth(float v);
    int32_t GetOrdinateData(); // 52
    void SetOrdinateData(int32_t v);
};

// The colour scale.
class CWendractrl1 : public CHostedControlWrapper {
public:
    static constexpr std::string_view kClassId = "{6C1F2A10-3B7D-4E52-9A41-0D5E7B2C5002}";
    std::string_view ClassId() const override { return kClassId; }

    int32_t Redraw(); // 4

    double GetMathly(); // 1
    void SetMathly(double v);
    double GetMathdy(); // 2
    void SetMathdy(double v);
    int32_t GetBlack(); // 3
    void SetBlack(int32_t v);
    int32_t GetAutoColor(); // 8
    void SetAutoColor(int32_t v);
};

// The standard-directories control.
class CDDurnel : public CHostedControlWrapper {
public:
    static constexpr std::string_view kClassId = "{4D7E19C2-58A3-4F0B-8E16-2B9C0A7D3102}";
    std::string_view ClassId() const override { return kClassId; }

    std::u16string Durnel(std::u16string name);                                                   // 3
    std::u16string GetNextFileInDir(std::u16string dir, std::u16string file, std::u16string ext); // 5
    std::u16string DurnelW(std::u16string name);                                                  // 6
};

// The data server of the import dialog: created, never called.
class CDSRV : public CHostedControlWrapper {
public:
    static constexpr std::string_view kClassId = "{5B8E2D30-6C14-4F7A-9D35-2E7A1C4B9002}";
    std::string_view ClassId() const override { return kClassId; }
};

// The XY plotter. Names are the plotter's own member names:
//   1 FormatX, 2 FormatY, 18 CursorX, 19 PointCount, 20 LineWidth,
//   21 PointSize, 22 FontFace, 23 FontSize, 32 ShowGrid, 33 ShowAxes,
//   34 ShowLegend, 43 SetXYPoints (SetPoints), 44 Margin,
//   55 DrawPoints, 64 TitleX, 65 TitleY, 70 SetCursor, 71 GetCursor.
class CPlotterxyctrl1 : public CHostedControlWrapper {
public:
    static constexpr std::string_view kClassId = "{5B8E2D30-6C14-4F7A-9D35-2E7A1C4B8002}";
    std::string_view ClassId() const override { return kClassId; }

    int32_t FormatX(std::u16string format);              // 1
    int32_t FormatY(std::u16string format);              // 2
    int32_t SetXYPoints(const float* x, const float* y); // 43: as many as PointCount
    int32_t DrawPoints();                                // 55
    int32_t SetCursor(int32_t position, bool redraw);    // 70
    int32_t GetCursor();                                 // 71

    float GetCursorX();      // 18
    int32_t GetPointCount(); // 19
    void SetPointCount(int32_t v);
    int32_t GetLineWidth(); // 20
    void SetLineWidth(int32_t v);
    int32_t GetPointSize(); // 21
    void SetPointSize(int32_t v);
    std::u16string GetFontFace(); // 22
    void SetFontFace(std::u16string v);
    int32_t GetFontSize(); // 23
    void SetFontSize(int32_t v);
    bool GetShowGrid(); // 32
    void SetShowGrid(bool v);
    bool GetShowAxes(); // 33
    void SetShowAxes(bool v);
    bool GetShowLegend(); // 34
    void SetShowLegend(bool v);
    int32_t GetMargin(); // 44
    void SetMargin(int32_t v);
    std::u16string GetTitleX(); // 64
    void SetTitleX(std::u16string v);
    std::u16string GetTitleY(); // 65
    void SetTitleY(std::u16string v);
};

// The table grid. Sizes and positions are twips. It sends its parent 1028
// (wheel turned away from the user) or 1029 (towards), posts 1030 on the
// right button's release, each before the grid's own handling, and keeps
// Enter and Escape from the dialog (the grid handles them).
class CMshflexgrid1 : public CHostedControlWrapper {
public:
    static constexpr std::string_view kClassId = "{0ECD9B64-23AA-11D0-B351-00A0C9055D8E}";
    std::string_view ClassId() const override { return kClassId; }

    int32_t GetRows(); // 4
    void SetRows(int32_t v);
    int32_t GetCols(); // 5, band 0
    void SetCols(int32_t v);
    int32_t GetRow(); // 10
    void SetRow(int32_t v);
    int32_t GetCol(); // 11
    void SetCol(int32_t v);
    int32_t GetRowSel(); // 12
    void SetRowSel(int32_t v);
    int32_t GetColSel(); // 13
    void SetColSel(int32_t v);
    bool GetRedraw(); // 25
    void SetRedraw(bool v);
    int32_t GetMember47(); // 47
    void SetMember47(int32_t v);
    int32_t GetColWidth(int32_t col); // 57, band 0
    void SetColWidth(int32_t col, int32_t width);
    int32_t GetRowHeight(int32_t row);                      // 58
    std::u16string GetTextMatrix(int32_t row, int32_t col); // 65
    void SetTextMatrix(int32_t row, int32_t col, std::u16string text);
    int32_t GetRowPos(int32_t row); // 87
    int32_t GetColPos(int32_t col); // 88
    void Refresh();                 // -550

protected:
    void OnControlCreated() override;
};
