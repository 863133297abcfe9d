// The table page's two popup menus: menu 134 over the data grid (copy,
// paste, paste with interpolation, delete a column or a row) and menu 135
// over the formula line (the columns the view lists, operations, math and
// measurement functions). The menus are held as templates of the page's
// own; at start the page relabels their items and submenus with the
// translated interface texts and loads them. A popup is shown with its
// submenus from the loaded menu as it stands then (the view rewrites the
// columns submenu), and the chosen command is answered.
#pragma once

#include "varnik/ui/afx.h"
#include "varnik/ui/resource.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CMenu;
class wxMenu;
class wxWindow;

namespace tablepage {

inline constexpr int kGridMenuId = 134;
inline constexpr int kFormulaMenuId = 135;

// Commands of menu 134.
inline constexpr UINT kCopyCommand = 32779;
inline constexpr UINT kPasteCommand = 32780;
inline constexpr UINT kDeleteColumnCommand = 32781;
inline constexpr UINT kDeleteRowCommand = 32782;
inline constexpr UINT kPasteLinearCommand = 32784;
// Commands of menu 135: the operations and functions, and the items of the
// columns submenu the view builds ("<#>" 999, then one item a column).
inline constexpr UINT kFirstFormulaCommand = 32809;
inline constexpr UINT kLastFormulaCommand = 32822;
inline constexpr UINT kFirstColumnCommand = 999;
inline constexpr UINT kLastColumnCommand = 1200;

// The menus as their resources hold them, before the relabelling.
const MenuTemplate& GridMenuTemplate134();
const MenuTemplate& FormulaMenuTemplate135();

// The menus with the texts the page gives them at start: the interface
// texts in the user's language ("&Копировать\tCtrl+C" ...).
MenuTemplate RelabelledGridMenu();
MenuTemplate RelabelledFormulaMenu();

// The message of the view a command of menu 134 sends, if it is one.
std::optional<UINT> GridCommandMessage(UINT command);
// The text a command of menu 135 writes over the formula line's selection
// ("-" for the item "--"), if it is an operation or a function.
std::optional<std::u16string_view> FormulaCommandText(UINT command);
// The text of a command's item anywhere in `menu` (its submenus too).
std::optional<std::u16string> MenuItemText(CMenu& menu, UINT command);

// The native form of `popup` with its submenus (their captions from
// `shape`, the template it was loaded from); item k of the native menus,
// counted from `firstId` across all of them, gives commands[k].
std::unique_ptr<wxMenu> BuildNativePopup(CMenu& popup, const std::vector<MenuItemTemplate>& shape,
                                         int firstId, std::vector<UINT>& commands);

// Shows `popup` (with its submenus; their captions from `shape`, the
// template it was loaded from) at a point of `owner`'s client area and
// answers the chosen command, 0 when none was chosen.
UINT ChooseFromPopup(wxWindow* owner, CMenu& popup, const std::vector<MenuItemTemplate>& shape,
                     CPoint client);

} // namespace tablepage
