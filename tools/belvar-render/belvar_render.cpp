// belvar-render: the graph control's picture of curves from a CSV file.
//
//   belvar-render --csv FILE --out PICTURE.png [--size WxH] [--x uniform|explicit|time]
//                 [--set Name=Value]... [--dump FILE] [--window]
//
// The CSV holds one row per point: the X value, then one column per curve
// (a first row that is not numbers is skipped). Uniform X takes Xfirst and
// Xend from the first and last X; explicit X (a logarithmic axis of given
// points) and time X (OLE dates) hand the column in as it is. --set puts a
// property by name: an integer, a number, or else a text. The picture is
// drawn off-screen into the control's framebuffer; with --window it is the
// frame drawn on screen, read before it is presented. --dump writes the
// drawing information record the control hands to hosts, as it stands
// after the picture. Needs a display (xvfb-run under a headless system).
#include "belvar.h"
#include "render_csv.h"

#include "varnik/os/text.h"
#include "varnik/ui/test_app.h"

#include <wx/frame.h>
#include <wx/image.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace varnik::com;

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "belvar-render: %s\n", why.c_str());
    return 1;
}

// What the command line asks for.
struct Options {
    std::string csv, out, dump, xKind = "uniform";
    int width = 640, height = 400;
    bool window = false;
    std::vector<std::pair<std::string, std::string>> sets;
};

std::string takeSize(Options& o, const std::string& v) {
    if (std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width < 8 || o.height < 8)
        return "--size wants WxH of at least 8x8";
    return {};
}

std::string takeSet(Options& o, const std::string& v) {
    const std::size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0) return "--set wants Name=Value, not '" + v + "'";
    o.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    return {};
}

std::string takeWindow(Options& o, const std::string&) {
    o.window = true;
    return {};
}

// One option: its name, and either the text it sets or what takes its value
// (the reason the value is refused, else empty). Every option but --window
// is followed by its value.
struct OptionRow {
    const char* name;
    std::string Options::*text;
    std::string (*take)(Options& o, const std::string& value);
    bool takesValue = true;
};

const OptionRow kOptions[] = {
    {"--csv", &Options::csv, nullptr},
    {"--out", &Options::out, nullptr},
    {"--dump", &Options::dump, nullptr},
    {"--x", &Options::xKind, nullptr},
    {"--window", nullptr, takeWindow, false},
    {"--size", nullptr, takeSize},
    {"--set", nullptr, takeSet},
};

// The arguments in their order; the reason the first bad one is refused, else empty.
std::string parseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const OptionRow* row = nullptr;
        for (const OptionRow& r : kOptions)
            if (a == r.name) row = &r;
        if (!row) return "unknown argument '" + a + "'";
        const std::string value = row->takesValue && i + 1 < argc ? argv[++i] : std::string();
        if (row->text)
            o.*row->text = value;
        else if (std::string why = row->take(o, value); !why.empty())
            return why;
    }
    if (o.csv.empty() || o.out.empty()) return "usage: belvar-render --csv FILE --out PICTURE.png [options]";
    if (o.xKind != "uniform" && o.xKind != "explicit" && o.xKind != "time")
        return "--x is uniform, explicit or time";
    return {};
}

bool put(CBelvarCtrl& ctl, const std::string& name, Variant v) {
    DispId id = 0;
    if (ctl.GetDispatchMap().getIdOfName(name, &id) != S_OK) return false;
    return ctl.invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr) == S_OK;
}

Variant call(CBelvarCtrl& ctl, const std::string& name, std::vector<Variant> args) {
    DispId id = 0;
    Variant result;
    if (ctl.GetDispatchMap().getIdOfName(name, &id) == S_OK)
        ctl.invoke(id, DISPATCH_METHOD, {args.data(), args.size()}, &result);
    return result;
}

// The points, the curves and the X of the rows; the reason the control
// refused them, else empty.
std::string setAxis(CBelvarCtrl& ctl, const std::vector<std::vector<double>>& rows, const Options& o) {
    const int32_t points = static_cast<int32_t>(rows.size());
    const int32_t curves = static_cast<int32_t>(rows.front().size() - 1);
    std::vector<double> x(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        x[i] = rows[i][0];
    put(ctl, "Size", Variant(points));
    put(ctl, "Number", Variant(curves));
    if (ctl.engine().m_Settings.size != points || ctl.engine().m_Settings.number != curves)
        return "the control did not take " + std::to_string(points) + " points of " + std::to_string(curves) +
               " curves";
    if (o.xKind == "uniform") {
        put(ctl, "Xfirst", Variant(x.front()));
        put(ctl, "Xend", Variant(x.back()));
    } else {
        put(ctl, "AltCoords", Variant(int32_t(o.xKind == "explicit" ? 1 : 2)));
        call(ctl, o.xKind == "explicit" ? "AltCDouble" : "AltDate",
             {Variant(static_cast<const void*>(x.data()))});
        if (ctl.engine().m_AltCoords == 2 && !ctl.m_ContentEnabled)
            return "the control refused the time column";
    }
    return {};
}

// The --set properties: an integer, a number, or else a text; the reason one
// is refused, else empty.
std::string setProperties(CBelvarCtrl& ctl, const Options& o) {
    for (const auto& [name, text] : o.sets) {
        double v;
        bool ok;
        if (parseNumber(text, v) && v == double(int32_t(v)) && text.find('.') == std::string::npos)
            ok = put(ctl, name, Variant(int32_t(v)));
        else if (parseNumber(text, v))
            ok = put(ctl, name, Variant(v));
        else
            ok = put(ctl, name, Variant(varnik::os::utf8ToUtf16(text)));
        if (!ok) return "no property '" + name + "'";
    }
    return {};
}

// Each curve's column painted; the reason one is refused, else empty.
std::string paintCurves(CBelvarCtrl& ctl, const std::vector<std::vector<double>>& rows) {
    const int32_t curves = static_cast<int32_t>(rows.front().size() - 1);
    std::vector<double> curve(rows.size());
    for (int32_t k = 0; k < curves; ++k) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            curve[i] = rows[i][std::size_t(k) + 1];
        put(ctl, "Ind", Variant(k));
        if (call(ctl, "PaintDouble", {Variant(static_cast<const void*>(curve.data()))}).asInt() != 0)
            return "PaintDouble of curve " + std::to_string(k) + " failed";
    }
    return {};
}

// The picture: the frame on screen, read before it is presented, or the
// control's off-screen rendering; the reason there is none, else empty.
std::string takePicture(CBelvarCtrl& ctl, const Options& o, wxImage& image) {
    if (o.window) {
        ctl.engine().m_Settings.update |= int32_t(kUpdateCapture);
        ctl.GlPaint(o.width, o.height);
        const ClipPicture* p = ctl.m_CapturedBitmap.Valid() ? &ctl.m_CapturedBitmap : nullptr;
        if (!p) return "no picture from the window (is there an OpenGL visual?)";
        image.Create(p->width, p->height, false);
        std::copy(p->rgb.begin(), p->rgb.end(), image.GetData());
        return {};
    }
    BelvarDib dib;
    if (!ctl.RenderToDib(CRect(0, 0, o.width, o.height), dib))
        return "the control could not render off-screen";
    const int w = dib.header.width, h = dib.header.height;
    image.Create(w, h, false);
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < h; ++y) // the DIB's rows run from the bottom, blue first
        for (int c = 0; c < w; ++c) {
            const uint8_t* px = dib.bits.data() + (std::size_t(h - 1 - y) * w + c) * 3;
            unsigned char* out = rgb + (std::size_t(y) * w + c) * 3;
            out[0] = px[2];
            out[1] = px[1];
            out[2] = px[0];
        }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (std::string why = parseArguments(argc, argv, o); !why.empty()) return fail(why);
    std::vector<std::vector<double>> rows;
    std::string error;
    if (!readCsv(o.csv, rows, error)) return fail(error);
    if (!varnik::ui::startWxForTests()) return fail("no display");
    wxInitAllImageHandlers();
    belvarApp().ensureStarted();

    auto* host =
        new wxFrame(nullptr, wxID_ANY, "belvar-render", wxPoint(0, 0), wxSize(o.width + 40, o.height + 60));
    host->Show();
    auto* ctl = new CBelvarCtrl();
    ctl->initNew();
    if (ctl->createWindow(host, Rect{0, 0, o.width, o.height}) != S_OK)
        return fail("the control has no window");
    if (std::string why = setAxis(*ctl, rows, o); !why.empty()) return fail(why);
    if (std::string why = setProperties(*ctl, o); !why.empty()) return fail(why);
    if (std::string why = paintCurves(*ctl, rows); !why.empty()) return fail(why);
    varnik::ui::pumpWx(5);

    wxImage image;
    if (std::string why = takePicture(*ctl, o, image); !why.empty()) return fail(why);
    if (!image.SaveFile(wxString::FromUTF8(o.out), wxBITMAP_TYPE_PNG)) return fail("cannot write " + o.out);
    if (!o.dump.empty()) {
        std::ofstream d(o.dump, std::ios::binary);
        d.write(reinterpret_cast<const char*>(&ctl->m_DrawPointsInfo), sizeof(DrawPointsInfo));
        if (!d) return fail("cannot write " + o.dump);
    }
    ctl->close();
    ctl->release();
    host->Destroy();
    varnik::ui::pumpWx(2);
    return 0;
}
