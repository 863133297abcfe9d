// Feeds arbitrary bytes to the graph configuration XML reader, and what it
// accepted back through the writer and the reader, which must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "graphsettings/GridSettingsXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto block = std::make_unique<Struct_belvar>();
    std::vector<std::u16string> comments;
    const int32_t result = LoadGridSettingsXmlBuffer(data, size, block.get(), comments);
    if (result != 0) return 0;
    // An accepted block keeps the rules the control relies on.
    if (!(block->indexViewX_left >= 0 && block->indexViewX_left < block->indexViewX_rigth &&
          block->indexViewX_rigth < block->size && block->number >= 1 && block->number <= kBelvarMaxGraphs &&
          block->ind >= 0 && block->ind < block->number))
        std::abort();

    pugi::xml_document doc;
    GraphRange().BuildGridSettingsXml(doc, block.get(), comments.data(), comments.size());
    std::ostringstream out;
    doc.save(out, "\t", pugi::format_indent, pugi::encoding_utf8);
    const std::string text = out.str();
    auto again = std::make_unique<Struct_belvar>();
    std::vector<std::u16string> comments2;
    if (LoadGridSettingsXmlBuffer(text.data(), text.size(), again.get(), comments2) != 0) std::abort();
    return 0;
}
