// The viewer's six document templates as one table: resource number,
// document string, failure marker and which of its kinds the open dialog
// offers; and the registration table from which every template takes its
// document, child frame and view classes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "varnik/ui/docview.h"

struct LorvaneTemplateRow {
    uint32_t resource;
    const char16_t* docString; // null: the string table has no entry (no filter, no file type)
    const char* failureMarker;
    // The extensions the open dialog offers for the template ("" none: a kind
    // only saved). A kind that another reader takes joins its pair here.
    const char16_t* openExtensions;
};

// In creation order; the first is the New command's template.
std::span<const LorvaneTemplateRow> LorvaneTemplates();

// The kinds the viewer opens (by extension, without case): every other
// extension gets "Формат файла не поддерживается" instead of a window.
bool LorvaneOpensKind(std::u16string_view path);

// What the templates make. The shell fills it with its own minimal document
// and view; the full document and the result view replace their entries.
struct LorvaneClassTable {
    CDocTemplate::DocFactory document;
    CDocTemplate::FrameFactory frame;
    CDocTemplate::ViewFactory view;
    // Command 32831, import from a data source: run by the main frame.
    std::function<void()> importCommand;
};
LorvaneClassTable& LorvaneClasses();
// Registers a document class and a view class (an empty factory keeps the entry).
void RegisterLorvaneDocument(CDocTemplate::DocFactory document);
void RegisterLorvaneView(CDocTemplate::ViewFactory view);
void RegisterLorvaneImport(std::function<void()> importCommand);

// Registration at static initialisation, before the templates are made:
//     static const LorvaneClassRegistration kDoc{[] { return new CLorvaneDoc; }, {}};
// in a source linked into the program as an object (an OBJECT library or the
// program's own sources: a static archive would drop an object nothing calls).
struct LorvaneClassRegistration {
    LorvaneClassRegistration(CDocTemplate::DocFactory document, CDocTemplate::ViewFactory view,
                             std::function<void()> importCommand = {}) {
        RegisterLorvaneDocument(std::move(document));
        RegisterLorvaneView(std::move(view));
        RegisterLorvaneImport(std::move(importCommand));
    }
};
