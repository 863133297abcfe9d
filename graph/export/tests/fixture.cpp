/*
 * Supplies the export tests with small graphs, temporary folders and a locale setting that undoes
 * itself. A TestGraph owns its block, samples and X, and view() lends raw pointers into them, so
 * the graph must outlive the view and its vectors must not be resized meanwhile. The folder and
 * locale helpers do their work in the constructor and take it back in the destructor.
 */
#include "fixture.h"

#include <locale.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "varnik/os/text.h"
#include "venmor/KytTime.h"

TestGraph::TestGraph(int32_t number, int32_t size) : block(std::make_unique<Struct_belvar>()) {
    block->number = number;
    block->size = size;
    block->x_first = 1;
    block->x_end = size;
    block->alt_coords = 0;
    block->spectr = 0;
    block->indexViewX_left = 0;
    block->indexViewX_rigth = size - 1;
    setText(block->frm1, u"x=%7.2f");
    for (int32_t g = 0; g < number; ++g) {
        block->valid[g] = 1;
        const std::u16string format = u"U" + varnik::os::utf8ToUtf16(std::to_string(g)) + u" = %7.3f мВ";
        setText(block->frm2[g], format);
    }
    samples.assign(static_cast<std::size_t>(number) * size, 0.0f);
    for (int32_t i = 0; i < size; ++i)
        x.push_back(i + 1);
}

GraphDataView TestGraph::view() const {
    GraphDataView v;
    v.block = block.get();
    v.comments = comments;
    v.CommentInd = commentInd;
    v.samples = samples.data();
    v.x = x.data();
    return v;
}

void setText(char16_t* field, std::u16string_view text) {
    // One unit is kept for the terminating zero, so a longer text is cut.
    std::size_t n = std::min<std::size_t>(text.size(), kBelvarTextUnits - 1);
    for (std::size_t i = 0; i < n; ++i)
        field[i] = text[i];
    field[n] = 0;
}

double oleDate(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
               uint16_t millisecond) {
    return static_cast<double>(CKytTime(year, month, day, hour, minute, second, millisecond, false));
}

TempFolder::TempFolder() {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/gxXXXXXX";
    path = ::mkdtemp(pattern);
}

TempFolder::~TempFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::u16string TempFolder::file(const std::string& name) const {
    return varnik::os::utf8ToUtf16((path / name).string());
}

std::string readBytes(const std::u16string& path) {
    std::ifstream in(varnik::os::utf16ToUtf8(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

NumericLocale::NumericLocale(const char* name) {
    // The locale object is made only to learn whether the system has it.
    locale_t l = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    available = l != static_cast<locale_t>(0);
    if (l) freelocale(l);
    ::setenv("LC_ALL", name, 1);
}

NumericLocale::~NumericLocale() {
    ::unsetenv("LC_ALL");
}
