// The graph's property sheet: a modeless popup with the display, grid,
// colours and fonts, caption, additional windows and (once requested) scale
// pages, each laid out from its dialog template in dialog units, with every
// text from the graph's UI text table.
//
// The control fills the pages' public values before it shows the sheet and
// reads them back when a page's "Применить" posts WM_USER+1; nothing a page
// edits reaches the control before that. Every message to the control is
// posted (queued) to its window as a numbered window message:
//   1025 from "Применить", 1026 wParam 0 from "Отменить" and the close box,
//   1026 wParam 1 when another window outside the sheet is activated, 1027
//   when the sheet's window is destroyed.
// The sheet takes WM_DESTROY (a request to destroy its window) and WM_CLOSE
// as window messages from the control.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "graphsettings/Struct_belvar.h"
#include "graphui/UiTexts.h"
#include "propsheet/PageLogic.h"
#include "varnik/ui/afx.h"
#include "varnik/ui/resource.h"

class wxFrame;
class wxCloseEvent;
class wxActivateEvent;
class wxWindowDestroyEvent;
namespace varnik::ui {
class WindowMessageEvent;
}
class wxNotebook;
class wxCheckBox;
class wxRadioButton;
class wxColourPickerCtrl;
class CExtendedComboBox;
namespace columntree {
class CColumnTreeCtrl;
}

namespace propsheet {

inline constexpr UINT kMsgApply = 0x0400 + 1;     // WM_USER+1
inline constexpr UINT kMsgEnd = 0x0400 + 2;       // WM_USER+2
inline constexpr UINT kMsgDestroyed = 0x0400 + 3; // WM_USER+3
inline constexpr UINT kMsgInsertTag = 506;        // CMyEdit to its page
inline constexpr UINT kWmDestroy = 0x0002;
inline constexpr UINT kWmClose = 0x0010;

// The dialog templates of the pages and of the line-and-fill dialog: ids,
// kinds, positions and sizes in dialog units. The kinds are "GROUP",
// "CHECK", "RADIO", "EDIT" (style 1: centred), "MULTIEDIT", "MYEDIT" (CMyEdit), "STATIC",
// "CSTATIC" (centred), "BUTTON", "COMBO", "XCOMBO" (with disabled entries),
// "COLOUR" and "TREE".
const DialogTemplate& pageTemplate(int resource);
// The UI text of each item that shows one.
struct ItemText {
    int id;
    UiText text;
};
const std::vector<ItemText>& pageTexts(int resource);
// The control's resources the sheet uses (icon 511).
const ResourceTable& sheetResources();

// Where the sheet goes: its top-left corner at the mouse, moved up by the
// bottom overflow plus a minimised window's height and left by the right
// overflow of the work area.
CRect placeSheet(CSize outer, CPoint mouse, const CRect& workArea, int minimisedHeight);

class CPropSheet;

// One page: its panel built from its template, the control window its
// messages go to, and the exchange between its values and its controls.
class CPropertyPage {
public:
    CPropertyPage(int resource, UiText title) : resource_(resource), titleText_(title) {}
    virtual ~CPropertyPage() = default;
    wxWindow* control = nullptr; // where the page's messages go
    bool modified = false;
    int resource() const { return resource_; }
    UiText titleText() const { return titleText_; }
    wxPanel* panel() const { return panel_; }
    wxWindow* item(int id) const;
    // Builds the panel on the notebook and runs the page's initialisation.
    void create(wxWindow* parent);
    virtual void destroyed() { panel_ = nullptr; }
    // Controls to values (take) or values to controls (put).
    virtual void exchange(bool take) { (void)take; }
    void post(UINT message, WPARAM wParam = 0) const;

protected:
    virtual void onInit() {}
    virtual void onCommand(int id) { (void)id; }
    void applyPressed();
    void cancelPressed() const { post(kMsgEnd, 0); }
    bool checked(int id) const;
    void setChecked(int id, bool on);
    void enable(int id, bool on);
    std::u16string text(int id) const;
    void setText(int id, std::u16string_view text);
    int resource_;
    UiText titleText_;
    wxPanel* panel_ = nullptr;
};

// The line-and-fill dialog of one graph over the display page's copy.
class CExtraOption {
public:
    Struct_belvar* block = nullptr;
    int graph = -1;
    ExtraOptionState state;
    // Shows it modally; IDOK after "Применить" (the block then holds the
    // three values), IDCANCEL otherwise.
    int DoModal(wxWindow* parent);
};

class CPage1 : public CPropertyPage {
public:
    CPage1();
    std::unique_ptr<Struct_belvar> block = std::make_unique<Struct_belvar>();
    int32_t legendMode = 0;
    int32_t showCursor = 0;
    // What the tree reported: the graph last selected (-1 none) and the
    // graphs whose colour changed.
    int32_t selectedGraph = -1;
    std::set<int32_t> changedGraphs;
    struct Row {
        uint64_t item;
        int32_t shown;
        int32_t graph;
        int32_t lineWidth;
        std::u16string name;
    };
    std::vector<Row> rows;
    columntree::CColumnTreeCtrl* tree() const { return tree_; }
    CExtraOption extraOption;
    // The tree's messages, as they arrive from it.
    void onColourChanged(uint64_t item, uint32_t colour);
    void onItemSelected(uint64_t item);
    void onWidthEdited(uint64_t item, std::u16string_view text);
    void onButtonCell(uint64_t item);
    void exchange(bool take) override;

private:
    void onInit() override;
    void onCommand(int id) override;
    void fillTree();
    columntree::CColumnTreeCtrl* tree_ = nullptr;
};

class CPage2 : public CPropertyPage {
public:
    CPage2();
    GridPageState grid; // the four flags and the grid type code
    double lowerY = 0, upperY = 0, leftX = 0, rightX = 0;
    void exchange(bool take) override;

private:
    void onInit() override;
    void onCommand(int id) override;
};

class CPage3 : public CPropertyPage {
public:
    CPage3();
    uint32_t gridColor = 0, digitsColor = 0, cursorColor = 0, legendColor = 0, fonColor = 0;
    int32_t fontSizeLegend = 10, fontSize = 10;
    // A colour chosen on button 293..297.
    void colourChosen(int id, uint32_t colour);
    void fontEditLeft(int id);
    void exchange(bool take) override;

private:
    void onInit() override;
    uint32_t* colourOf(int id);
};

class CPage4 : public CPropertyPage {
public:
    CPage4();
    ScalePageState scale;
    void exchange(bool take) override;

private:
    void onInit() override;
    void onCommand(int id) override;
};

class CPage5 : public CPropertyPage {
public:
    CPage5();
    bool headerShown = false;
    std::u16string headerText;
    void editLeft();
    void exchange(bool take) override;

private:
    void onInit() override;
    void onCommand(int id) override;
};

// The window text edit: its context menu inserts the tags (506 to its page).
class CMyEdit : public wxTextCtrl {
public:
    CMyEdit(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);
    // A menu command 501..505 chosen: sent to the parent as 506.
    void command(int menuCommand);

private:
    void onContextMenu(wxContextMenuEvent& e);
};

class CPage6 : public CPropertyPage {
public:
    CPage6();
    std::unique_ptr<Struct_belvar> block = std::make_unique<Struct_belvar>();
    WindowsPage windows{block.get()};
    int32_t& cursorPoint = windows.cursorPoint;
    int32_t& currentIndex = windows.currentIndex;
    void add();
    void remove();
    void insertTag(int command);
    // The text edit's change timer (timer 0) ran out.
    void timerElapsed();
    void exchange(bool take) override;
    void destroyed() override;

private:
    void onInit() override;
    void onCommand(int id) override;
    void showWindow();
    wxTimer timer_;
};

class CPropSheet {
public:
    explicit CPropSheet(wxWindow* parentControl);
    ~CPropSheet();
    CPage1 m_Page1;
    CPage2 m_Page2;
    CPage3 m_Page3;
    CPage4 m_Page4;
    CPage5 m_Page5;
    CPage6 m_Page6;
    int32_t showScaleRequest = 0;
    int32_t startPage = 0;
    bool scalePageAdded = false;
    wxWindow* control = nullptr;
    bool placed = false;
    bool closing = false;

    // Creates the window (destroying one that exists) at the mouse point.
    bool Create(CPoint mouse);
    wxFrame* window() const { return frame_; }
    wxNotebook* notebook() const { return book_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* page(int index) const { return pages_.at(index); }
    int activePage() const;
    std::u16string caption() const;
    // The sheet lost activation to `activated` (nullptr: a window of no
    // window of this process).
    void deactivated(wxWindow* activated);
    // The close box.
    void close();
    // WM_DESTROY, posted as a request or the window's own end.
    void destroy();

private:
    void post(UINT message, WPARAM wParam) const;
    void detachWindow();
    void onClose(wxCloseEvent& e);
    void onActivate(wxActivateEvent& e);
    void onMessage(varnik::ui::WindowMessageEvent& e);
    void onDestroyed(wxWindowDestroyEvent& e);
    std::vector<CPropertyPage*> pages_;
    wxFrame* frame_ = nullptr;
    wxNotebook* book_ = nullptr;
};

// Fills every page from a settings block as the control does before a
// showing: the block copies, the legend and cursor, the grid code and edges
// (the X edges from the X values of the visible window's first and last
// points, given by `xOfPoint`), the scale types, the colours and font sizes,
// the header and the additional windows' cursor point and current window.
void fillPages(CPropSheet& sheet, const Struct_belvar& block, bool logYAllowed, int32_t cursorPoint,
               int32_t currentWindow, double (*xOfPoint)(const Struct_belvar&, int32_t) = nullptr);

} // namespace propsheet
