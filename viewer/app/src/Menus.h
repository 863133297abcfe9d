// The viewer's menus and accelerators as tables: the main frame's menu 120,
// the document menu 121 and accelerator table 120, the status prompts of the
// commands (as the string table holds them, not translated), and the
// relabelling of a menu from the interface texts, by command or position.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "text/UiTextTable.h"
#include "varnik/ui/docview.h"
#include "varnik/ui/resource.h"

// Commands of the viewer beside the framework's.
inline constexpr UINT ID_HELP_VIEWER = 32824;
inline constexpr UINT ID_PRINT_REPORT = 32829;
inline constexpr UINT ID_PREVIEW_REPORT = 32828;
inline constexpr UINT ID_IMPORT = 32831;
inline constexpr UINT ID_REFINE = 32832;
inline constexpr UINT ID_UNDO_REFINE = 32835;
inline constexpr UINT ID_RECENT_MAIN = 32839;
inline constexpr UINT ID_EXIT_VIEWER = 32851;
inline constexpr UINT ID_EDIT_COPY = 57634;
inline constexpr UINT ID_EDIT_CUT = 57635;
inline constexpr UINT ID_EDIT_PASTE = 57637;
inline constexpr UINT ID_EDIT_UNDO = 57643;

MenuTemplate MainMenu120();
MenuTemplate DocumentMenu121();
// Offers the import command in the File menu after "Open" (the stored
// menus hold no item for it); a menu that has it already is left alone.
void AddImportItem(MenuTemplate& menu);
std::vector<varnik::ui::AcceleratorEntry> Accelerators120();
// The status prompt of a command ("prompt\ntip"), empty when it has none.
std::u16string StatusPrompt(UINT command);

struct RelabelRow {
    bool byPosition;
    UINT item;     // the command, or the top-level position
    UINT lastItem; // a range of commands up to this one (0: the one item)
    const char16_t* prefix;
    UiText text;
    const char16_t* suffix;
    UINT newCommand; // 0: the command stays
};
std::span<const RelabelRow> MainMenuRelabelling();
std::span<const RelabelRow> DocumentMenuRelabelling();

// Relabels a menu with the texts; an item the menu does not hold is passed
// over. Returns how many items changed.
int RelabelMenu(MenuTemplate& menu, std::span<const RelabelRow> rows, const UiTexts& texts);
// The item of a command anywhere in a menu, or null.
MenuItemTemplate* FindMenuItem(MenuTemplate& menu, UINT command);
