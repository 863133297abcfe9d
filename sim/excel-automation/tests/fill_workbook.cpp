// excel-fill GRID.tsv OUT.xlsx: fills the first worksheet of a new workbook
// with a grid of texts through the "Excel.Application" component, the way
// the statistics report does (each cell's one-cell range gets the column
// width text length + 10, the text, and centring both ways), saves it as an
// Open XML workbook and quits. The grid is UTF-8, rows by line, cells by tab.
// A failed call prints its error object's description; the exit status is
// then 1.
#include "varnik/com/errorinfo.h"
#include "varnik/com/instance.h"
#include "varnik/os/text.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

struct Failed {
    std::string what;
};

IDispatch* asDispatch(const Variant& v) {
    if (v.type() != VarType::Object || !v.asObject()) throw Failed{"no object came back"};
    return static_cast<IDispatch*>(v.asObject());
}

Variant invoke(IDispatch* d, DispId id, uint16_t flags, std::vector<Variant> args) {
    Variant out;
    const HRESULT h = d->invoke(id, flags, args, &out);
    if (failed(h)) {
        ErrorInfo info;
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(h));
        throw Failed{getErrorInfo(info) == S_OK ? info.description : std::string("call failed: ") + code};
    }
    return out;
}

std::string columnName(std::size_t column) {
    std::string s;
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    return s;
}

// An object reference released at the end of its scope.
struct Held {
    IDispatch* d = nullptr;
    explicit Held(IDispatch* p) : d(p) {}
    Held(const Held&) = delete;
    ~Held() {
        if (d) d->release();
    }
};

void fill(IDispatch* app, const std::vector<std::vector<std::string>>& grid, const std::string& out) {
    constexpr int32_t xlCenter = -4108;
    invoke(app, 558, DISPATCH_PROPERTYPUT, {Variant::fromBool(false)}); // Visible
    Held books(asDispatch(invoke(app, 572, DISPATCH_PROPERTYGET, {})));
    Held book(asDispatch(invoke(books.d, 181, DISPATCH_METHOD, {})));
    Held sheets(asDispatch(invoke(book.d, 494, DISPATCH_PROPERTYGET, {})));
    Held sheet(asDispatch(invoke(sheets.d, 170, DISPATCH_PROPERTYGET, {Variant(int32_t(1))})));
    invoke(app, 343, DISPATCH_PROPERTYPUT, {Variant::fromBool(false)}); // DisplayAlerts
    for (std::size_t r = 0; r < grid.size(); ++r)
        for (std::size_t c = 0; c < grid[r].size(); ++c) {
            const std::string name = columnName(c) + std::to_string(r + 1);
            const std::u16string text = varnik::os::utf8ToUtf16(grid[r][c]);
            Held range(asDispatch(invoke(sheet.d, 197, DISPATCH_PROPERTYGET, {Variant::text(name)})));
            invoke(range.d, 242, DISPATCH_PROPERTYPUT, {Variant(int32_t(text.size() + 10))});
            Held cells(asDispatch(invoke(range.d, 238, DISPATCH_PROPERTYGET, {})));
            invoke(cells.d, 170, DISPATCH_PROPERTYPUT,
                   {Variant(int32_t(1)), Variant(int32_t(1)), Variant(text)});
            invoke(range.d, 136, DISPATCH_PROPERTYPUT, {Variant(xlCenter)});
            invoke(range.d, 137, DISPATCH_PROPERTYPUT, {Variant(xlCenter)});
        }
    invoke(book.d, 284, DISPATCH_METHOD,
           {Variant::text(out), Variant(int32_t(51)), Variant::text(""), Variant::text(""),
            Variant::fromBool(false), Variant::fromBool(false)});
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: excel-fill GRID.tsv OUT.xlsx\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "excel-fill: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::vector<std::string>> grid;
    for (std::string line; std::getline(in, line);) {
        grid.emplace_back();
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            grid.back().push_back(cell);
        if (!line.empty() && line.back() == '\t') grid.back().push_back("");
    }
    if (!ensureClassRegistered("Excel.Application", "libVarnikExcelAutomation.so")) {
        std::fprintf(stderr, "excel-fill: the workbook component is not registered\n");
        return 1;
    }
    IDispatch* app = nullptr;
    if (const HRESULT h = createInstance("Excel.Application", &app); failed(h)) {
        std::fprintf(stderr, "excel-fill: Excel.Application cannot be created: 0x%08X\n",
                     static_cast<unsigned>(h));
        return 1;
    }
    int status = 0;
    try {
        fill(app, grid, argv[2]);
    } catch (const Failed& f) {
        std::fprintf(stderr, "excel-fill: %s\n", f.what.c_str());
        status = 1;
    }
    // As the report closes it: alerts off again, quit, release.
    Variant off = Variant::fromBool(false);
    app->invoke(343, DISPATCH_PROPERTYPUT, {&off, 1}, nullptr);
    app->invoke(302, DISPATCH_METHOD, {}, nullptr);
    app->release();
    return status;
}
