/*
 * Builds the stored menus as plain templates and rewrites their labels from the interface texts
 * before a real menu bar is made. A caller takes a template, may add the import item, and passes
 * it to RelabelMenu with the row table that belongs to it. Searching goes through walk, which both
 * FindMenuItem and RelabelMenu use. The templates are made anew on each call, while the row tables
 * are constant and shared.
 */
#include "Menus.h"

#include <array>

namespace {

MenuItemTemplate item(UINT id, std::u16string text) {
    MenuItemTemplate m;
    m.id = id;
    m.text = std::move(text);
    return m;
}
MenuItemTemplate separator() {
    MenuItemTemplate m;
    m.separator = true;
    return m;
}
MenuItemTemplate popup(std::u16string text, std::vector<MenuItemTemplate> items) {
    MenuItemTemplate m;
    m.text = std::move(text);
    m.popup = std::move(items);
    // The flag keeps a popup without items recognisable: walk and AddImportItem look at it rather
    // than at the item list alone.
    m.isPopup = true;
    return m;
}

constexpr UINT kNoRange = 0;

// Position 0 is the File popup, which has no command to be found by; the help entry is a plain
// item and is found by its command. The last row also replaces the exit command, so on a second
// pass over the same menu it finds nothing.
constexpr std::array<RelabelRow, 8> kMainRows{{
    {true, 0, kNoRange, u"&", UiText::kFile, u"", 0},
    {false, ID_HELP, kNoRange, u"&", UiText::kHelp, u"", 0},
    {false, ID_FILE_NEW, kNoRange, u"&", UiText::kNew, u"\tCtrl+N", 0},
    {false, ID_FILE_OPEN, kNoRange, u"&", UiText::kOpen, u"...\tCtrl+O", 0},
    {false, ID_IMPORT, kNoRange, u"&", UiText::kImport, u"...", 0},
    {false, ID_RECENT_MAIN, kNoRange, u"", UiText::kRecentFiles, u"", 0},
    {false, ID_FILE_CLOSE, kNoRange, u"&", UiText::kClose, u"", 0},
    {false, ID_APP_EXIT, kNoRange, u"&", UiText::kExit, u"", ID_EXIT_VIEWER},
}};

// Positions 0, 1 and 2 must follow the popup order in DocumentMenu121. The row with
// ID_FILE_MRU_LAST gives one shared text to all recent-file entries after the first; the stored
// menu holds just the first.
constexpr std::array<RelabelRow, 22> kDocumentRows{{
    {true, 0, kNoRange, u"&", UiText::kFile, u"", 0},
    {true, 1, kNoRange, u"&", UiText::kEdit, u"", 0},
    {true, 2, kNoRange, u"&", UiText::kWindow, u"", 0},
    {false, ID_HELP, kNoRange, u"&", UiText::kHelp, u"", 0},
    {false, ID_FILE_NEW, kNoRange, u"&", UiText::kNew, u"\tCtrl+N", 0},
    {false, ID_FILE_OPEN, kNoRange, u"&", UiText::kOpen, u"...\tCtrl+O", 0},
    {false, ID_IMPORT, kNoRange, u"&", UiText::kImport, u"...", 0},
    {false, ID_FILE_SAVE, kNoRange, u"&", UiText::kSave, u"\tCtrl+S", 0},
    {false, ID_FILE_SAVE_AS, kNoRange, u"&", UiText::kSaveAs, u"...", 0},
    {false, ID_FILE_CLOSE, kNoRange, u"&", UiText::kClose, u"", 0},
    {false, ID_PRINT_REPORT, kNoRange, u"", UiText::kPrint, u"", 0},
    {false, ID_PREVIEW_REPORT, kNoRange, u"", UiText::kPrintPreview, u"", 0},
    {false, ID_FILE_MRU_FILE1, kNoRange, u"", UiText::kRecentFiles, u"", 0},
    {false, ID_FILE_MRU_FILE1 + 1, ID_FILE_MRU_LAST, u"", UiText::kOpenThisDocument, u"", 0},
    {false, ID_APP_EXIT, kNoRange, u"&", UiText::kExitDocument, u"", ID_EXIT_VIEWER},
    {false, ID_EDIT_COPY, kNoRange, u"&", UiText::kCopy, u"\tCtrl + C", 0},
    {false, ID_REFINE, kNoRange, u"&", UiText::kRefine, u"", 0},
    {false, ID_UNDO_REFINE, kNoRange, u"&", UiText::kUndoRefinements, u"", 0},
    {false, ID_WINDOW_NEW, kNoRange, u"&", UiText::kNewWindow, u"", 0},
    {false, ID_WINDOW_CASCADE, kNoRange, u"&", UiText::kCascadeWindows, u"", 0},
    {false, ID_WINDOW_TILE_HORZ, kNoRange, u"&", UiText::kTileWindows, u"", 0},
    {false, ID_WINDOW_ARRANGE, kNoRange, u"&", UiText::kArrangeIcons, u"", 0},
}};

// Collects items whose command lies in first..last, both ends included, in menu order and at any
// depth. Popups are entered but not collected themselves, and separators are skipped. The results
// point into the menu's vectors, so inserting or removing items makes them invalid.
void walk(std::vector<MenuItemTemplate>& items, UINT first, UINT last, std::vector<MenuItemTemplate*>& out) {
    for (MenuItemTemplate& m : items) {
        if (m.isPopup || !m.popup.empty()) {
            walk(m.popup, first, last, out);
        } else if (!m.separator && m.id >= first && m.id <= last) {
            out.push_back(&m);
        }
    }
}

} // namespace

// File has to stay the first popup, because AddImportItem and the position row of kMainRows both
// reach it by place.
MenuTemplate MainMenu120() {
    return MenuTemplate{
        120,
        {popup(u"&Файл", {item(ID_FILE_NEW, u"&Создать\tCtrl+N"), item(ID_FILE_OPEN, u"&Открыть...\tCtrl+O"),
                          separator(), item(ID_RECENT_MAIN, u"Последние открытые файлы"), separator(),
                          item(ID_FILE_CLOSE, u"&Закрыть"), item(ID_APP_EXIT, u"В&ыход")}),
         item(ID_HELP, u"&Справка")}};
}

// The texts here are starting labels; a change in the order of the three popups needs the same
// change in kDocumentRows.
MenuTemplate DocumentMenu121() {
    return MenuTemplate{
        121,
        {popup(u"&Файл",
               {item(ID_FILE_NEW, u"&Создать\tCtrl+N"), item(ID_FILE_OPEN, u"&Открыть...\tCtrl+O"),
                item(ID_FILE_CLOSE, u"&Закрыть"), item(ID_FILE_SAVE, u"&Сохранить\tCtrl+S"),
                item(ID_FILE_SAVE_AS, u"Сохранить &Как..."), separator(), item(ID_PRINT_REPORT, u"Печать"),
                item(ID_PREVIEW_REPORT, u"Предварительный просмотр"), separator(),
                item(ID_FILE_MRU_FILE1, u"Последние Открытые Файлы"), separator(),
                item(ID_APP_EXIT, u"В&ыход")}),
         popup(u"&Редактировать",
               {item(ID_EDIT_COPY, u"&Копировать\tCtrl+C"), separator(), item(ID_REFINE, u"&Уточнить"),
                item(ID_UNDO_REFINE, u"&Отменить Уточнения")}),
         popup(u"&Окно",
               {item(ID_WINDOW_NEW, u"&Новое окно"), item(ID_WINDOW_CASCADE, u"&Упорядочить Окна Каскадом"),
                item(ID_WINDOW_TILE_HORZ, u"&Упорядочить Окна Плиткой"),
                item(ID_WINDOW_ARRANGE, u"&Выровнять иконки всех окон")}),
         item(ID_HELP, u"&Справка")}};
}

// Takes the first top-level popup to be the File menu and does nothing when there is none. With
// New, Open and a separator, the new item lands at index 2, between Open and the separator.
// Without an Open item it goes to the top of the popup.
void AddImportItem(MenuTemplate& menu) {
    if (FindMenuItem(menu, ID_IMPORT) || menu.items.empty() || !menu.items.front().isPopup) return;
    std::vector<MenuItemTemplate>& file = menu.items.front().popup;
    auto at = file.begin();
    while (at != file.end() && at->id != ID_FILE_OPEN)
        ++at;
    file.insert(at == file.end() ? file.begin() : at + 1,
                item(ID_IMPORT, u"&" + GetUiTexts()[UiText::kImport] + u"..."));
}

// The letters serve as virtual-key codes, hence FVIRTKEY in each entry. Function keys are numbered
// in sequence, so VK_F1 + 5 is F6, which moves to the next pane and with Shift to the previous
// one. Undo, cut, copy and paste each have two key combinations.
std::vector<varnik::ui::AcceleratorEntry> Accelerators120() {
    constexpr BYTE V = FVIRTKEY;
    return {{V | FCONTROL, 'N', ID_FILE_NEW},       {V | FCONTROL, 'O', ID_FILE_OPEN},
            {V | FCONTROL, 'S', ID_FILE_SAVE},      {V | FCONTROL, 'Z', ID_EDIT_UNDO},
            {V | FCONTROL, 'X', ID_EDIT_CUT},       {V | FCONTROL, 'C', ID_EDIT_COPY},
            {V | FCONTROL, 'V', ID_EDIT_PASTE},     {V | FALT, VK_BACK, ID_EDIT_UNDO},
            {V | FSHIFT, VK_DELETE, ID_EDIT_CUT},   {V | FCONTROL, VK_INSERT, ID_EDIT_COPY},
            {V | FSHIFT, VK_INSERT, ID_EDIT_PASTE}, {V, VK_F1 + 5, ID_NEXT_PANE},
            {V | FSHIFT, VK_F1 + 5, ID_PREV_PANE}};
}

std::u16string StatusPrompt(UINT command) {
    struct Row {
        UINT command;
        const char16_t* prompt;
    };
    // These are the four commands setHelpStrings asks for in the main frame; one added there
    // without a row here would get an empty help text.
    static constexpr Row rows[] = {
        {ID_IMPORT, u"Импортировать из источника данных\nИмпортировать"},
        {ID_REFINE, u"Скачать с сервера уточненные данные сигнала\nОбновить с Сервера"},
        {ID_UNDO_REFINE,
         u"Скачать с сервера данные сигнала с выбранными изначально параметрами\nОтменить все уточнения"},
        {ID_EXIT_VIEWER, u"Закройте приложение; предлагаем сохранить документы\nВыход"},
    };
    for (const Row& r : rows)
        if (r.command == command) return r.prompt;
    return {};
}

std::span<const RelabelRow> MainMenuRelabelling() {
    return kMainRows;
}

std::span<const RelabelRow> DocumentMenuRelabelling() {
    return kDocumentRows;
}

// The first match in menu order wins. The pointer is good only until the menu's items are inserted
// or removed, and popups are not found this way.
MenuItemTemplate* FindMenuItem(MenuTemplate& menu, UINT command) {
    std::vector<MenuItemTemplate*> found;
    walk(menu.items, command, command, found);
    return found.empty() ? nullptr : found.front();
}

// A label is prefix, text and suffix joined: "&", "Open" and "...\tCtrl+O" give
// "&Open...\tCtrl+O". The count is of items, not rows: the main menu with its import item gives 8,
// without it 7.
int RelabelMenu(MenuTemplate& menu, std::span<const RelabelRow> rows, const UiTexts& texts) {
    int changed = 0;
    for (const RelabelRow& r : rows) {
        const std::u16string text = std::u16string(r.prefix) + texts[r.text] + r.suffix;
        std::vector<MenuItemTemplate*> targets;
        if (r.byPosition) {
            // A position beyond the top level leaves targets empty, so the row changes nothing.
            if (r.item < menu.items.size()) targets.push_back(&menu.items[r.item]);
        } else {
            // A lastItem of 0 narrows the search to the one command, as first and last are then
            // equal.
            walk(menu.items, r.item, r.lastItem ? r.lastItem : r.item, targets);
        }
        for (MenuItemTemplate* m : targets) {
            m->text = text;
            if (r.newCommand) m->id = r.newCommand;
            ++changed;
        }
    }
    return changed;
}
