/*
 * Holds two popup menus as data and carries a choice from the screen back to a command. The
 * templates keep built-in captions; the Relabelled functions return copies with texts from
 * GetUiTexts. BuildNativePopup turns a live CMenu into a wxMenu with consecutive ids and records
 * the command behind each, and ChooseFromPopup uses that record to translate the answer.
 * GridCommandMessage and FormulaCommandText look up what a command sends or inserts.
 */
#include "TablePageMenus.h"

#include "text/UiTextTable.h"

#include "varnik/os/text.h"
#include "varnik/ui/wnd.h"

#include <wx/menu.h>
#include <wx/window.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace tablepage {

namespace {

MenuItemTemplate item(UINT id, std::u16string text) {
    MenuItemTemplate i;
    i.id = id;
    i.text = std::move(text);
    return i;
}

MenuItemTemplate submenu(std::u16string text, std::vector<MenuItemTemplate> items) {
    MenuItemTemplate i;
    // A submenu has no command of its own; -1 fills the id, and isPopup is what the code here
    // tests.
    i.id = static_cast<UINT>(-1);
    i.text = std::move(text);
    i.popup = std::move(items);
    i.isPopup = true;
    return i;
}

// A new text for an item of a menu's first popup: a command anywhere in it,
// or a submenu by its position in the popup.
struct Relabel {
    enum class By { kCommand, kPosition } by;
    // A command id or a zero-based position, depending on by.
    UINT key;
    std::u16string_view prefix;
    UiText text;
    std::u16string_view suffix;
};

// Position 2 is the interpolation submenu, third in GridMenuTemplate134; moving items there means
// changing the key here. The linear command lies inside that submenu and is found by its id at any
// depth.
constexpr Relabel kGridRelabels[] = {
    {Relabel::By::kCommand, kCopyCommand, u"&", UiText::kCopy, u"\tCtrl+C"},
    {Relabel::By::kCommand, kPasteCommand, u"&", UiText::kPaste, u"\tCtrl+V"},
    {Relabel::By::kPosition, 2, u"", UiText::kPasteInterpolated, u""},
    {Relabel::By::kCommand, kPasteLinearCommand, u"", UiText::kLinear, u""},
    {Relabel::By::kCommand, kDeleteColumnCommand, u"", UiText::kDeleteColumn, u""},
    {Relabel::By::kCommand, kDeleteRowCommand, u"", UiText::kDeleteRow, u""},
};

// The keys follow the order of the submenus in FormulaMenuTemplate135. Items inside them keep
// their template texts.
constexpr Relabel kFormulaRelabels[] = {
    {Relabel::By::kPosition, 0, u"", UiText::kColumns, u""},
    {Relabel::By::kPosition, 1, u"", UiText::kOperations, u""},
    {Relabel::By::kPosition, 2, u"", UiText::kMathFunctions, u""},
    {Relabel::By::kPosition, 3, u"", UiText::kMeasureFunctions, u""},
};

struct GridCommand {
    UINT command;
    UINT message;
};

constexpr GridCommand kGridCommands[] = {
    {kCopyCommand, 1034},         // the selection to the clipboard
    {kPasteCommand, 1035},        // the clipboard into the table
    {kPasteLinearCommand, 1036},  // the clipboard, interpolated linearly
    {kDeleteColumnCommand, 1037}, // the selected columns go
    {kDeleteRowCommand, 1038},    // the selected rows go
};

// The caption and the inserted text are separate because they can differ: command 32822 shows "--"
// but inserts "-".
struct FormulaCommand {
    UINT command;
    std::u16string_view menuText;
    std::u16string_view inserted;
};

constexpr FormulaCommand kOperations[] = {
    {32809, u"+", u"+"},
    {32822, u"--", u"-"},
    {32811, u"*", u"*"},
    {32812, u"/", u"/"},
};

constexpr FormulaCommand kMathFunctions[] = {
    {32813, u"Ln()", u"Ln()"},   {32814, u"Lg()", u"Lg()"},     {32815, u"Exp()", u"Exp()"},
    {32816, u"Sqr()", u"Sqr()"}, {32817, u"Sqrt()", u"Sqrt()"}, {32818, u"Sin()", u"Sin()"},
    {32819, u"Cos()", u"Cos()"},
};

constexpr FormulaCommand kMeasureFunctions[] = {
    {32820, u"Min()", u"Min()"},
    {32821, u"Max()", u"Max()"},
};

template <std::size_t N> std::vector<MenuItemTemplate> itemsOf(const FormulaCommand (&commands)[N]) {
    std::vector<MenuItemTemplate> items;
    for (const FormulaCommand& c : commands)
        items.push_back(item(c.command, std::u16string(c.menuText)));
    return items;
}

void relabelCommand(std::vector<MenuItemTemplate>& items, UINT command, const std::u16string& text) {
    for (MenuItemTemplate& i : items) {
        // A popup is searched but not matched itself, so its id of -1 cannot be taken for a
        // command.
        if (i.isPopup)
            relabelCommand(i.popup, command, text);
        else if (!i.separator && i.id == command)
            i.text = text;
    }
}

template <std::size_t N> MenuTemplate relabelled(const MenuTemplate& source, const Relabel (&relabels)[N]) {
    // Works on a copy, because the source is a static template that later calls use again.
    MenuTemplate menu = source;
    if (menu.items.empty() || !menu.items[0].isPopup) return menu;
    std::vector<MenuItemTemplate>& popup = menu.items[0].popup;
    const UiTexts& texts = GetUiTexts();
    for (const Relabel& r : relabels) {
        std::u16string text(r.prefix);
        text += texts[r.text];
        text += r.suffix;
        // A position beyond the popup, or one that holds a plain item, is skipped.
        if (r.by == Relabel::By::kCommand)
            relabelCommand(popup, r.key, text);
        else if (r.key < popup.size() && popup[r.key].isPopup)
            popup[r.key].text = text;
    }
    return menu;
}

} // namespace

const MenuTemplate& GridMenuTemplate134() {
    static const MenuTemplate t = [] {
        MenuTemplate m;
        m.id = kGridMenuId;
        // The single outer submenu with no caption is the popup itself; relabelled looks for it at
        // items[0].
        m.items.push_back(
            submenu(u"", {
                             item(kCopyCommand, u"Копировать"),
                             item(kPasteCommand, u"Вставить"),
                             submenu(u"Вставить с интерполяцией", {item(kPasteLinearCommand, u"Линейной")}),
                             item(kDeleteColumnCommand, u"Удалить Столбец"),
                             item(kDeleteRowCommand, u"Удалить Строку"),
                         }));
        return m;
    }();
    return t;
}

const MenuTemplate& FormulaMenuTemplate135() {
    static const MenuTemplate t = [] {
        MenuTemplate m;
        m.id = kFormulaMenuId;
        m.items.push_back(submenu(u"", {
                                           submenu(u"Столбцы", {}),
                                           submenu(u"Операции", itemsOf(kOperations)),
                                           submenu(u"Мат. Функции", itemsOf(kMathFunctions)),
                                           submenu(u"Измер. Функции", itemsOf(kMeasureFunctions)),
                                       }));
        return m;
    }();
    return t;
}

MenuTemplate RelabelledGridMenu() {
    return relabelled(GridMenuTemplate134(), kGridRelabels);
}

MenuTemplate RelabelledFormulaMenu() {
    return relabelled(FormulaMenuTemplate135(), kFormulaRelabels);
}

std::optional<UINT> GridCommandMessage(UINT command) {
    for (const GridCommand& c : kGridCommands)
        if (c.command == command) return c.message;
    return std::nullopt;
}

// The returned view points into a string literal of the tables, so it stays valid after the
// return.
std::optional<std::u16string_view> FormulaCommandText(UINT command) {
    // Taking the table by reference keeps its array type, which std::begin and std::end need; one
    // lambda then serves tables of different lengths.
    auto find = [command](auto& commands) -> const FormulaCommand* {
        auto it = std::find_if(std::begin(commands), std::end(commands),
                               [command](const FormulaCommand& c) { return c.command == command; });
        return it == std::end(commands) ? nullptr : &*it;
    };
    if (const FormulaCommand* c = find(kOperations)) return c->inserted;
    if (const FormulaCommand* c = find(kMathFunctions)) return c->inserted;
    if (const FormulaCommand* c = find(kMeasureFunctions)) return c->inserted;
    return std::nullopt;
}

std::optional<std::u16string> MenuItemText(CMenu& menu, UINT command) {
    std::u16string text;
    // This level is asked first, then the submenus in order, each to its full depth; the first
    // match wins.
    if (menu.GetMenuString(command, text)) return text;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i)
        if (CMenu* sub = menu.GetSubMenu(i))
            if (auto found = MenuItemText(*sub, command)) return found;
    return std::nullopt;
}

std::unique_ptr<wxMenu> BuildNativePopup(CMenu& popup, const std::vector<MenuItemTemplate>& shape,
                                         int firstId, std::vector<UINT>& commands) {
    // Must start empty, since an item's native id is firstId plus its index in this list.
    commands.clear();
    // std::function lets the lambda call itself for submenus. They share one commands list, so the
    // ids run on across levels.
    std::function<std::unique_ptr<wxMenu>(CMenu&, const std::vector<MenuItemTemplate>*)> build =
        [&](CMenu& m, const std::vector<MenuItemTemplate>* items) {
            auto native = std::make_unique<wxMenu>();
            for (int i = 0; i < m.GetMenuItemCount(); ++i) {
                // The shape is followed by position beside the live menu. Where it has no entry,
                // as under the template's empty columns submenu, t is null; plain items lose
                // nothing, since their text comes from the CMenu.
                const MenuItemTemplate* t = items && i < static_cast<int>(items->size())
                                                ? &(*items)[static_cast<std::size_t>(i)]
                                                : nullptr;
                if (CMenu* sub = m.GetSubMenu(i)) {
                    const std::u16string caption = t ? t->text : std::u16string();
                    // AppendSubMenu takes ownership of the submenu, hence the release.
                    native->AppendSubMenu(build(*sub, t ? &t->popup : nullptr).release(),
                                          wxString::FromUTF8(varnik::os::utf16ToUtf8(caption)));
                    continue;
                }
                const UINT id = m.GetMenuItemID(i);
                // As in MFC, id 0 stands for a separator; it takes no entry in commands.
                if (id == 0) {
                    native->AppendSeparator();
                    continue;
                }
                std::u16string text;
                m.GetMenuString(id, text);
                // The id uses the size before push_back: with firstId 0x1000 the third command
                // gets 0x1002, and commands[2] holds it.
                native->Append(firstId + static_cast<int>(commands.size()),
                               wxString::FromUTF8(varnik::os::utf16ToUtf8(text)));
                commands.push_back(id);
            }
            return native;
        };
    return build(popup, &shape);
}

UINT ChooseFromPopup(wxWindow* owner, CMenu& popup, const std::vector<MenuItemTemplate>& shape,
                     CPoint client) {
    if (!owner) return 0;
    // Native ids of their own, turned back into the commands.
    constexpr int kFirstNativeId = 0x1000;
    std::vector<UINT> commands;
    std::unique_ptr<wxMenu> menu = BuildNativePopup(popup, shape, kFirstNativeId, commands);
    const int chosen = owner->GetPopupMenuSelectionFromUser(*menu, wxPoint(client.x, client.y));
    const int index = chosen - kFirstNativeId;
    // A dismissed menu and an id outside the list both give 0. Items with id 0 became separators,
    // so this cannot be confused with a command that was shown.
    if (chosen == wxID_NONE || index < 0 || index >= static_cast<int>(commands.size())) return 0;
    return commands[static_cast<std::size_t>(index)];
}

} // namespace tablepage
