/*
 * Builds the file dialogs' filters from the document templates, checks a file's kind before
 * opening it, and writes the file types into the user's settings. DoPromptFileName joins the
 * filter text and runs the dialog, with BuildOpenFilter covering all templates and BuildSaveFilter
 * a single one. Both go through AppendFilterSuffix, which adds one name and pattern pair and
 * counts it in nMaxCustFilter. Registration and its removal walk the same templates and derive the
 * same keys, so a change to one must be matched in the other.
 */
#include "MultiDocManager.h"

#include <filesystem>

#include "DocTemplates.h"
#include "text/UiTextTable.h"
#include "varnik/com/module.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/app.h"

namespace {

using varnik::os::Root;
namespace settings = varnik::os::settings;

// Only the letters A to Z are folded; other letters must match exactly. An empty part is found in
// any string.
bool containsNoCase(std::u16string_view s, std::u16string_view part) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (part.size() > s.size()) return false;
    for (std::size_t i = 0; i + part.size() <= s.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < part.size() && same; ++k)
            same = lower(s[i + k]) == lower(part[k]);
        if (same) return true;
    }
    return false;
}

// The tail must be given in lower case, because only s is folded.
bool endsWithLower(std::u16string_view s, std::u16string_view tail) {
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char16_t c = s[s.size() - tail.size() + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c != tail[i]) return false;
    }
    return true;
}

// Empty pieces are dropped, so ".a;;.b;" gives ".a" and ".b". When no semicolon is left, min turns
// npos into the string's length and the loop ends after that piece.
std::vector<std::u16string> split(const std::u16string& exts) {
    std::vector<std::u16string> out;
    std::size_t at = 0;
    while (at < exts.size()) {
        const std::size_t end = std::min(exts.find(u';', at), exts.size());
        if (end > at) out.push_back(exts.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Null for a template of another class; the callers then fall back to its filterExt string.
const std::u16string* openExtensionsOf(const CDocTemplate& t) {
    const auto* lt = dynamic_cast<const CLorvaneDocTemplate*>(&t);
    return lt ? &lt->OpenExtensions() : nullptr;
}

std::string classesKey(std::string_view sub) {
    return std::string(varnik::com::kClassesKey) + "/" + std::string(sub);
}

std::string u8(std::u16string_view s) {
    return varnik::os::utf16ToUtf8(s);
}

} // namespace

// Adds the name, a null, the patterns joined by semicolons and a closing null: name "Data" with
// ".aa;.bb" gives "Data", null, "*.aa;*.bb", null. The first extension, without its dot, becomes
// the default one when defaultExt is given. A template without a filter name or extensions adds
// nothing and is not counted.
void AppendFilterSuffix(std::u16string& filter, CFileDialog::OpenFileName& ofn, const CDocTemplate* t,
                        std::u16string* defaultExt, std::u16string_view currentName,
                        const std::u16string* extensions) {
    if (!t) return;
    std::u16string exts, name;
    if (extensions)
        exts = *extensions;
    else
        t->GetDocString(exts, DocString::filterExt);
    if (!t->GetDocString(name, DocString::filterName) || exts.empty()) return;
    if (defaultExt) defaultExt->clear();
    // Leaves before the filter is touched, so no half pair remains and the count stays right.
    if (containsNoCase(currentName, u".anp") && containsNoCase(name, u".gru")) return;
    filter += name;
    filter += u'\0';
    bool first = true;
    for (const std::u16string& e : split(exts)) {
        filter += u"*" + e + u";";
        if (first && defaultExt && defaultExt->empty()) {
            *defaultExt = e.substr(e.starts_with(u'.') ? 1 : 0);
            ofn.lpstrDefExt = *defaultExt;
            ofn.nFilterIndex = ofn.nMaxCustFilter + 1;
        }
        first = false;
    }
    // The semicolon after the last pattern becomes the null that closes the pair.
    if (!filter.empty() && filter.back() == u';') filter.back() = u'\0';
    ++ofn.nMaxCustFilter;
}

// Puts a joint entry first: templates with ".aa;.bb" and ".cc" give "*.aa;*.bb;*.cc" under one
// name. The separate entries follow in template order, and only the first template is asked for a
// default extension.
void BuildOpenFilter(std::u16string& filter, CFileDialog::OpenFileName& ofn,
                     const std::vector<std::unique_ptr<CDocTemplate>>& templates,
                     std::u16string_view currentName) {
    std::u16string all;
    for (const auto& t : templates) {
        const std::u16string* open = openExtensionsOf(*t);
        std::u16string exts;
        if (open)
            exts = *open;
        else
            t->GetDocString(exts, DocString::filterExt);
        for (const std::u16string& e : split(exts))
            all += u"*" + e + u";";
    }
    if (!all.empty()) {
        all.back() = u'\0';
        filter += GetUiTexts()[UiText::kSupportedFormats];
        filter += u'\0';
        filter += all;
        ++ofn.nMaxCustFilter;
    }
    std::u16string defaultExt;
    bool first = true;
    for (const auto& t : templates) {
        AppendFilterSuffix(filter, ofn, t.get(), first ? &defaultExt : nullptr, currentName,
                           openExtensionsOf(*t));
        first = false;
    }
}

// Saving offers the extensions in the template's filterExt; OpenExtensions() is not consulted
// here.
void BuildSaveFilter(std::u16string& filter, CFileDialog::OpenFileName& ofn, const CDocTemplate& t,
                     std::u16string_view currentName) {
    std::u16string defaultExt;
    AppendFilterSuffix(filter, ofn, &t, &defaultExt, currentName);
}

// The template, not openDialog, decides which filter is built: null means all templates. On cancel
// fileName keeps its old value.
bool CMultiDocManager::DoPromptFileName(std::u16string& fileName, UINT titleId, DWORD flags, bool openDialog,
                                        CDocTemplate* t) {
    CFileDialog dlg(openDialog, {}, {},
                    OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER | OFN_ENABLESIZING | flags);
    dlg.m_ofn.lpstrTitle = AfxGetApp() ? AfxGetApp()->FrameworkString(titleId) : std::u16string();
    std::u16string filter;
    if (t)
        BuildSaveFilter(filter, dlg.m_ofn, *t, fileName);
    else
        BuildOpenFilter(filter, dlg.m_ofn, Templates(), fileName);
    filter += GetUiTexts()[UiText::kAllFiles];
    filter += u'\0';
    filter += u"*.*";
    filter += u'\0';
    ++dlg.m_ofn.nMaxCustFilter;
    // One more null after the last pair ends the whole list. The nulls are appended as single
    // characters because a C string would stop at the first.
    filter += u'\0';
    dlg.m_ofn.lpstrFilter = filter;
    dlg.m_ofn.nFilterIndex = 0;
    std::u16string shown = fileName;
    // Both endings are four characters long, so "run.anp" is shown as "run"; other extensions stay
    // visible.
    if (endsWithLower(shown, u".ana") || endsWithLower(shown, u".anp")) shown.resize(shown.size() - 4);
    dlg.m_ofn.lpstrFile = shown;
    dlg.m_ofn.nMaxFile = 260;
    if (dlg.DoModal() != IDOK) return false;
    fileName = dlg.GetPathName();
    // A chosen "run.ana" is returned as "run.anp", whether the dialog was for opening or saving.
    if (endsWithLower(fileName, u".ana")) fileName.replace(fileName.size() - 4, 4, u".anp");
    return true;
}

// An unsupported kind is reported to the user here and does not reach the base class; the caller
// gets null.
CDocument* CMultiDocManager::OpenDocumentFile(const std::u16string& path) {
    if (!LorvaneOpensKind(path)) {
        AfxMessageBox(TranslateText(std::u16string(u"Формат файла не поддерживается")), MB_OK | MB_ICONERROR);
        return nullptr;
    }
    return CDocManager::OpenDocumentFile(path);
}

// Reads the running program's path from the /proc link; if that fails, the bare name is left for
// the commands to use.
std::string LorvaneProgramPath() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("lorvane") : p.string();
}

void CMultiDocManager::RegisterShellFileTypes(bool compatibility) {
    RegisterShellFileTypesFor(LorvaneProgramPath(), compatibility);
}

// Each type gets a key named by its id, with the open command below it; compatibility adds the
// icon, the print commands and ShellNew. For program "/opt/v" the open command is /opt/v "%1". If
// a write to the type's key fails, the rest of that type is skipped, extensions included, and the
// next template is tried.
void CMultiDocManager::RegisterShellFileTypesFor(const std::string& program, bool compatibility) {
    int position = 0;
    for (const auto& t : Templates()) {
        ++position;
        std::u16string id, name;
        if (!t->GetDocString(id, DocString::regFileTypeId)) continue;
        // A type without a display name is registered under its id instead.
        if (!t->GetDocString(name, DocString::regFileTypeName)) name = id;
        const std::string key = classesKey(u8(id));
        // No DDE here: the open command names the file itself.
        const std::string open = program + " \"%1\"";
        const std::string print = program + " /p \"%1\"";
        const std::string printTo = program + " /pt \"%1\" \"%2\" \"%3\" \"%4\"";
        if (!settings::setString(Root::User, key, "", u8(name))) continue;
        // The program file holds no icon of its own: index 0.
        if (compatibility && !settings::setString(Root::User, key + "/DefaultIcon", "", program + ",0"))
            continue;
        if (!settings::setString(Root::User, key + "/shell/open/command", "", open)) continue;
        if (compatibility && (!settings::setString(Root::User, key + "/shell/print/command", "", print) ||
                              !settings::setString(Root::User, key + "/shell/printto/command", "", printTo)))
            continue;
        std::u16string exts;
        t->GetDocString(exts, DocString::filterExt);
        for (const std::u16string& e : split(exts)) {
            const std::string extKey = classesKey(u8(e));
            const auto owner = settings::getString(Root::User, extKey, "");
            if (owner && !owner->empty() && *owner != u8(id)) continue; // another file type keeps it
            // A failed write ends the extensions of this type only; later templates still get
            // their turn.
            if (!settings::setString(Root::User, extKey, "", u8(id))) break;
            if (compatibility) settings::setString(Root::User, extKey + "/ShellNew", "NullFile", "");
        }
    }
    (void)position;
}

// An extension key is deleted only while it still names this type, so one taken over by another
// program stays. The type's own key is deleted without such a check.
void CMultiDocManager::UnregisterShellFileTypes() {
    for (const auto& t : Templates()) {
        std::u16string id, exts;
        if (!t->GetDocString(id, DocString::regFileTypeId)) continue;
        t->GetDocString(exts, DocString::filterExt);
        for (const std::u16string& e : split(exts)) {
            const std::string extKey = classesKey(u8(e));
            const auto owner = settings::getString(Root::User, extKey, "");
            if (owner && *owner == u8(id)) settings::deleteKey(Root::User, extKey);
        }
        settings::deleteKey(Root::User, classesKey(u8(id)));
    }
}
