// The viewer's document manager: open and save dialogs whose filters come
// from all templates (several extensions each, one entry for every format
// that opens, one for all files, the ANA/ANP pair as one file), and the shell
// registration of every extension of every template in the settings store.
#pragma once

#include <string>
#include <string_view>

#include "varnik/ui/controls.h"
#include "varnik/ui/docview.h"

// A template of the viewer: its extensions for the open dialog beside the
// document string's.
class CLorvaneDocTemplate : public CMultiDocTemplate {
public:
    CLorvaneDocTemplate(UINT resource, std::u16string docString, std::u16string openExtensions,
                        DocFactory doc, FrameFactory frame, ViewFactory view)
        : CMultiDocTemplate(resource, std::move(docString), std::move(doc), std::move(frame),
                            std::move(view)),
          openExtensions_(std::move(openExtensions)) {}
    const std::u16string& OpenExtensions() const { return openExtensions_; }

private:
    std::u16string openExtensions_;
};

// Appends one template's pair to a zero-separated filter. extensions, when
// given, stands for the template's own (field 4).
void AppendFilterSuffix(std::u16string& filter, CFileDialog::OpenFileName& ofn, const CDocTemplate* t,
                        std::u16string* defaultExt, std::u16string_view currentName,
                        const std::u16string* extensions = nullptr);

// The open dialog's filter of a list of templates, and a save dialog's of one.
void BuildOpenFilter(std::u16string& filter, CFileDialog::OpenFileName& ofn,
                     const std::vector<std::unique_ptr<CDocTemplate>>& templates,
                     std::u16string_view currentName);
void BuildSaveFilter(std::u16string& filter, CFileDialog::OpenFileName& ofn, const CDocTemplate& t,
                     std::u16string_view currentName);

class CMultiDocManager : public CDocManager {
public:
    bool DoPromptFileName(std::u16string& fileName, UINT titleId, DWORD flags, bool openDialog,
                          CDocTemplate* t) override;
    void RegisterShellFileTypes(bool compatibility) override;
    // A kind without a reader gets "Формат файла не поддерживается" instead of a window.
    CDocument* OpenDocumentFile(const std::u16string& path) override;
    // The same for a given program path (what the open command starts).
    void RegisterShellFileTypesFor(const std::string& programPath, bool compatibility);
    // Removes the file types and extensions that registration made and still point to them.
    void UnregisterShellFileTypes();
};

// The path of this program.
std::string LorvaneProgramPath();
