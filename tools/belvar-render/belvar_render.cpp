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

} // namespace

int main(int argc, char** argv) {
    std::string csv, out, dump, xKind = "uniform";
    int width = 640, height = 400;
    bool window = false;
    std::vector<std::pair<std::string, std::string>> sets;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--csv")
            csv = value();
        else if (a == "--out")
            out = value();
        else if (a == "--dump")
            dump = value();
        else if (a == "--x")
            xKind = value();
        else if (a == "--window")
            window = true;
        else if (a == "--size") {
            if (std::sscanf(value().c_str(), "%dx%d", &width, &height) != 2 || width < 8 || height < 8)
                return fail("--size wants WxH of at least 8x8");
        } else if (a == "--set") {
            const std::string v = value();
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) return fail("--set wants Name=Value, not '" + v + "'");
            sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else {
            return fail("unknown argument '" + a + "'");
        }
    }
    if (csv.empty() || out.empty())
        return fail("usage: belvar-render --csv FILE --out PICTURE.png [options]");
    if (xKind != "uniform" && xKind != "explicit" && xKind != "time")
        return fail("--x is uniform, explicit or time");
    std::vector<std::vector<double>> rows;
    std::string error;
    if (!readCsv(csv, rows, error)) return fail(error);
    if (!varnik::ui::startWxForTests()) return fail("no display");
    wxInitAllImageHandlers();
    belvarApp().ensureStarted();

    auto* host =
        new wxFrame(nullptr, wxID_ANY, "belvar-render", wxPoint(0, 0), wxSize(width + 40, height + 60));
    host->Show();
    auto* ctl = new CBelvarCtrl();
    ctl->initNew();
    if (ctl->createWindow(host, Rect{0, 0, width, height}) != S_OK) return fail("the control has no window");
    const auto put = [&](const std::string& name, Variant v) -> bool {
        DispId id = 0;
        if (ctl->GetDispatchMap().getIdOfName(name, &id) != S_OK) return false;
        return ctl->invoke(id, DISPATCH_PROPERTYPUT, {&v, 1}, nullptr) == S_OK;
    };
    const auto call = [&](const std::string& name, std::vector<Variant> args) -> Variant {
        DispId id = 0;
        Variant result;
        if (ctl->GetDispatchMap().getIdOfName(name, &id) == S_OK)
            ctl->invoke(id, DISPATCH_METHOD, {args.data(), args.size()}, &result);
        return result;
    };
    const int32_t points = static_cast<int32_t>(rows.size());
    const int32_t curves = static_cast<int32_t>(rows.front().size() - 1);
    std::vector<double> x(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        x[i] = rows[i][0];
    put("Size", Variant(points));
    put("Number", Variant(curves));
    if (ctl->m_Settings.size != points || ctl->m_Settings.number != curves)
        return fail("the control did not take " + std::to_string(points) + " points of " +
                    std::to_string(curves) + " curves");
    if (xKind == "uniform") {
        put("Xfirst", Variant(x.front()));
        put("Xend", Variant(x.back()));
    } else {
        put("AltCoords", Variant(int32_t(xKind == "explicit" ? 1 : 2)));
        call(xKind == "explicit" ? "AltCDouble" : "AltDate", {Variant(static_cast<const void*>(x.data()))});
        if (ctl->m_AltCoords == 2 && !ctl->m_ContentEnabled)
            return fail("the control refused the time column");
    }
    for (const auto& [name, text] : sets) {
        double v;
        bool ok;
        if (parseNumber(text, v) && v == double(int32_t(v)) && text.find('.') == std::string::npos)
            ok = put(name, Variant(int32_t(v)));
        else if (parseNumber(text, v))
            ok = put(name, Variant(v));
        else
            ok = put(name, Variant(varnik::os::utf8ToUtf16(text)));
        if (!ok) return fail("no property '" + name + "'");
    }
    std::vector<double> curve(rows.size());
    for (int32_t k = 0; k < curves; ++k) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            curve[i] = rows[i][std::size_t(k) + 1];
        put("Ind", Variant(k));
        if (call("PaintDouble", {Variant(static_cast<const void*>(curve.data()))}).asInt() != 0)
            return fail("PaintDouble of curve " + std::to_string(k) + " failed");
    }
    varnik::ui::pumpWx(5);

    wxImage image;
    if (window) {
        // The frame on screen, read before it is presented.
        ctl->m_Settings.update |= int32_t(kUpdateCapture);
        ctl->GlPaint(width, height);
        const ClipPicture* p = ctl->m_CapturedBitmap.Valid() ? &ctl->m_CapturedBitmap : nullptr;
        if (!p) return fail("no picture from the window (is there an OpenGL visual?)");
        image.Create(p->width, p->height, false);
        std::copy(p->rgb.begin(), p->rgb.end(), image.GetData());
    } else {
        BelvarDib dib;
        if (!ctl->RenderToDib(CRect(0, 0, width, height), dib))
            return fail("the control could not render off-screen");
        const int w = dib.header.width, h = dib.header.height;
        image.Create(w, h, false);
        unsigned char* rgb = image.GetData();
        for (int y = 0; y < h; ++y) // the DIB's rows run from the bottom, blue first
            for (int c = 0; c < w; ++c) {
                const uint8_t* px = dib.bits.data() + (std::size_t(h - 1 - y) * w + c) * 3;
                unsigned char* o = rgb + (std::size_t(y) * w + c) * 3;
                o[0] = px[2];
                o[1] = px[1];
                o[2] = px[0];
            }
    }
    if (!image.SaveFile(wxString::FromUTF8(out), wxBITMAP_TYPE_PNG)) return fail("cannot write " + out);
    if (!dump.empty()) {
        std::ofstream d(dump, std::ios::binary);
        d.write(reinterpret_cast<const char*>(&ctl->m_DrawPointsInfo), sizeof(DrawPointsInfo));
        if (!d) return fail("cannot write " + dump);
    }
    ctl->close();
    ctl->release();
    host->Destroy();
    varnik::ui::pumpWx(2);
    return 0;
}
