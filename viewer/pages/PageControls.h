// What the tab pages share: creating a hosted control at a template item
// with its reason shown in its place when it cannot be made, the size rule
// of a page, and the window a page's messages go to.
#pragma once

#include "varnik/ui/afx.h"

#include <string>

class CDialog;
class CHostedControlWrapper;
class CWnd;
class wxWindow;

// The size type of a page minimised with its frame.
inline constexpr UINT kSizeMinimized = 1;

// Creates `control` with its own class id at the page's item `item` (child
// number `item`). When it cannot be created, a text with the reason takes
// the item's place and the reason is appended to `message`; the page stays.
bool CreatePageControl(CDialog& page, CHostedControlWrapper& control, int item, std::u16string& message);

// Whether a page lays out its items on a size change: its window exists,
// is shown, and the change is not a minimisation.
bool PageTakesSize(const CDialog& page, UINT type);

// Moves a window of the page (a scroll bar's, an edit field's) to `r`.
void PlaceWindow(wxWindow* w, const CRect& r);

// Moves a template item of the page (a label, a button) to `r`.
void PlaceItem(const CDialog& page, int item, const CRect& r);

// Sets the label of a template item (a button) to a text.
void SetItemLabel(const CDialog& page, int item, std::u16string_view text);

// The window behind the view, or null.
wxWindow* PageViewWindow(CWnd* view);
