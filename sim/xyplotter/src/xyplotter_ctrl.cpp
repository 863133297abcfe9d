/*
 * Exposes the plot model to a host as numbered dispatch members and turns a left click into a
 * cursor move. The helpers build get and put lambdas around pointers to model fields, dispatchMap
 * collects them into one table shared by all controls, and declaration derives the type library
 * entries from that same table. A host sets PointCount, hands arrays to SetPoints and then calls
 * DrawPoints; cursor moves work on the points drawn by that last step. Members that change the
 * look ask for a repaint themselves.
 */
#include "xyplotter_ctrl.h"

#include "varnik/os/text.h"

#include <cmath>
#include <limits>

using namespace varnik::com;
using varnik::sim::PlotModel;

namespace {

const char* typeName(VarType t) {
    switch (t) {
    case VarType::I4:
        return "long";
    case VarType::R4:
        return "float";
    case VarType::Bool:
        return "VARIANT_BOOL";
    case VarType::Text:
        return "BSTR";
    case VarType::Ptr:
        return "float*";
    default:
        return "void";
    }
}

// p must be the address of the control's COleControl part. Going through that base lets the
// compiler apply any offset between it and the derived class, which a direct cast from void* would
// miss.
CVarnikXYPlotterCtrl& self(void* p) {
    return *static_cast<CVarnikXYPlotterCtrl*>(static_cast<COleControl*>(p));
}

// An integer of the look, kept within [lo, hi]; a change repaints.
DispatchMember intProperty(DispId id, const char* name, int32_t PlotModel::*member, int32_t lo, int32_t hi) {
    DispatchMember m;
    m.id = id;
    m.name = name;
    m.type = VarType::I4;
    // Only the field pointer is captured; the control arrives as p with each call, so one member
    // entry serves every instance.
    m.get = [member](void* p, Variant& out) {
        out = Variant(self(p).model().*member);
        return S_OK;
    };
    m.put = [member, lo, hi](void* p, const Variant& in) {
        const auto v = static_cast<int32_t>(in.asInt());
        if (v < lo || v > hi) return E_INVALIDARG;
        self(p).model().*member = v;
        self(p).InvalidateControl();
        return S_OK;
    };
    return m;
}

DispatchMember boolProperty(DispId id, const char* name, bool PlotModel::*member) {
    DispatchMember m;
    m.id = id;
    m.name = name;
    m.type = VarType::Bool;
    m.get = [member](void* p, Variant& out) {
        out = Variant::fromBool(self(p).model().*member);
        return S_OK;
    };
    // Non-zero input counts as true. What is read back comes from fromBool, so it need not be the
    // number that was written.
    m.put = [member](void* p, const Variant& in) {
        self(p).model().*member = in.asBool() != 0;
        self(p).InvalidateControl();
        return S_OK;
    };
    return m;
}

DispatchMember textProperty(DispId id, const char* name, std::string PlotModel::*member) {
    DispatchMember m;
    m.id = id;
    m.name = name;
    m.type = VarType::Text;
    m.get = [member](void* p, Variant& out) {
        out = Variant(varnik::os::utf8ToUtf16(self(p).model().*member));
        return S_OK;
    };
    // The model keeps its texts in UTF-8 while the host speaks UTF-16, so put and get convert in
    // opposite directions.
    m.put = [member](void* p, const Variant& in) {
        self(p).model().*member = varnik::os::utf16ToUtf8(in.asText());
        self(p).InvalidateControl();
        return S_OK;
    };
    return m;
}

DispatchMember formatMethod(DispId id, const char* name, varnik::sim::ReadoutFormat PlotModel::*member) {
    return dispMethod<CVarnikXYPlotterCtrl>(
        id, name, VarType::I4, {VarType::Text}, [member](CVarnikXYPlotterCtrl& c, std::span<Variant> a) {
            // set replaces the stored format even when it answers false, the default then being in
            // force, so the repaint is needed in both cases.
            const bool own = (c.model().*member).set(varnik::os::utf16ToUtf8(a[0].asText()));
            c.InvalidateControl();
            return Variant(int32_t(own ? 0 : -1));
        });
}

varnik::ui::ControlModuleInfo declaration() {
    varnik::ui::ControlModuleInfo d;
    d.name = "VarnikXYPlotter";
    d.ids = varnik::ui::ControlIds::numbered("{5B8E2D30-6C14-4F7A-9D35-2E7A1C4B8000}");
    d.insertable = false;
    d.typeLibraryHelp = "VarnikXYPlotter: the XY plotter";
    // Reading the members from the dispatch map keeps the type library in step with it: a member
    // added in dispatchMap appears here without a second list to maintain.
    for (const DispatchMember& m : CVarnikXYPlotterCtrl::dispatchMap().members()) {
        if (m.kind == MemberKind::Property) {
            d.dispatch.push_back(varnik::ui::typeProperty(m.id, m.name, typeName(m.type.kind), m.name));
            continue;
        }
        std::vector<TypeParam> params;
        // Parameters have no names in the map, so they are numbered from 1: SetPoints is described
        // with a1 and a2, both float*.
        for (std::size_t i = 0; i < m.params.size(); ++i)
            params.push_back({"a" + std::to_string(i + 1), typeName(m.params[i].kind)});
        d.dispatch.push_back(varnik::ui::typeMethod(m.id, m.name, typeName(m.type.kind), params, m.name));
    }
    d.bitmap.assign(16 * 15, 0xFFFFFF);
    d.registerBitmap = false;
    return d;
}

// Adds nothing to its base; it gives addControlClasses a page type to register beside the control.
class CVarnikXYPlotterPropPage : public COlePropertyPage {
public:
    using COlePropertyPage::COlePropertyPage;
};

} // namespace

CVarnikXYPlotterApp::CVarnikXYPlotterApp() : COleControlModule(declaration()) {
    addControlClasses<CVarnikXYPlotterCtrl, CVarnikXYPlotterPropPage>();
}

VARNIK_CONTROL_MODULE(CVarnikXYPlotterApp, varnikXYPlotterApp)

CVarnikXYPlotterCtrl::CVarnikXYPlotterCtrl() : COleControl(varnikXYPlotterApp()) {
    m_stockMouseButtons = 0;
}

const EventMap& CVarnikXYPlotterCtrl::GetEventMap() const {
    static const EventMap map{};
    return map;
}

const DispatchMap& CVarnikXYPlotterCtrl::GetDispatchMap() const {
    return dispatchMap();
}

// Static because declaration needs the members while the module is being constructed, before there
// is a control to ask. GetDispatchMap returns the same table.
const DispatchMap& CVarnikXYPlotterCtrl::dispatchMap() {
    using C = CVarnikXYPlotterCtrl;
    // Built on the first call and kept, so it does not depend on the order in which globals are
    // initialised, and the references handed out stay valid.
    static const DispatchMap map = [] {
        DispatchMap m;
        m.add(formatMethod(1, "FormatX", &PlotModel::xFormat));
        m.add(formatMethod(2, "FormatY", &PlotModel::yFormat));
        DispatchMember cursorX;
        cursorX.id = 18;
        cursorX.name = "CursorX";
        cursorX.type = VarType::R4;
        // With no put beside it the member is read-only; writing it answers DISP_E_MEMBERNOTFOUND.
        cursorX.get = [](void* p, Variant& out) {
            out = Variant(self(p).model().cursorX());
            return S_OK;
        };
        m.add(std::move(cursorX));
        DispatchMember count;
        count.id = 19;
        count.name = "PointCount";
        count.type = VarType::I4;
        count.get = [](void* p, Variant& out) {
            out = Variant(self(p).model().pointCount());
            return S_OK;
        };
        // No repaint here: the count says how many floats the next SetPoints copies and leaves the
        // drawn points as they are.
        count.put = [](void* p, const Variant& in) {
            return self(p).model().setPointCount(static_cast<int32_t>(in.asInt())) ? S_OK : DISP_E_BADINDEX;
        };
        m.add(std::move(count));
        m.add(intProperty(20, "LineWidth", &PlotModel::lineWidth, 0, 50));
        m.add(intProperty(21, "PointSize", &PlotModel::pointSize, 0, 50));
        m.add(textProperty(22, "FontFace", &PlotModel::face));
        m.add(intProperty(23, "FontSize", &PlotModel::fontSize, 1, 200));
        m.add(boolProperty(32, "ShowGrid", &PlotModel::showGrid));
        m.add(boolProperty(33, "ShowAxes", &PlotModel::showAxes));
        m.add(boolProperty(34, "ShowLegend", &PlotModel::showLegend));
        // Both arrays must hold at least PointCount floats, as the pointers carry no length. The
        // picture does not change until DrawPoints, so nothing is invalidated.
        m.add(dispMethod<C>(43, "SetPoints", VarType::I4, {VarType::Ptr, VarType::Ptr},
                            [](C& c, std::span<Variant> a) {
                                return Variant(c.model().take(static_cast<const float*>(a[0].asPtr()),
                                                              static_cast<const float*>(a[1].asPtr())));
                            }));
        m.add(intProperty(44, "Margin", &PlotModel::margin, 0, 1000));
        m.add(dispMethod<C>(55, "DrawPoints", VarType::I4, {}, [](C& c, std::span<Variant>) {
            // Publishing comes before the invalidation so that the repaint it asks for finds the
            // new points.
            const int32_t n = c.model().publish();
            c.InvalidateControl();
            return Variant(n);
        }));
        m.add(textProperty(64, "TitleX", &PlotModel::xTitle));
        m.add(textProperty(65, "TitleY", &PlotModel::yTitle));
        m.add(dispMethod<C>(70, "SetCursor", VarType::I4, {VarType::I4, VarType::Bool},
                            [](C& c, std::span<Variant> a) {
                                const int32_t r = c.model().setCursor(static_cast<int32_t>(a[0].asInt()));
                                // A refused move repaints nothing. An accepted one with a false
                                // flag still moves the cursor, and the picture shows it at the
                                // next repaint, whatever causes that.
                                if (r >= 0 && a[1].asBool() != 0) c.InvalidateControl();
                                return Variant(r);
                            }));
        m.add(dispMethod<C>(71, "GetCursor", VarType::I4, {},
                            [](C& c, std::span<Variant>) { return Variant(c.model().cursor()); }));
        return m;
    }();
    return map;
}

// Converts the click to a data X and picks the point closest in X; the height of the click plays
// no part. It uses the model's plotRect and extent, as OnDraw does, so that the click and the
// picture share one scale.
void CVarnikXYPlotterCtrl::OnLButtonDown(UINT, CPoint p) {
    const auto& xs = model_.xs();
    if (xs.empty()) return;
    CRect r;
    GetClientRect(&r);
    const varnik::sim::PlotRect plot = model_.plotRect(r.Width(), r.Height());
    double xmin, xmax, ymin, ymax;
    model_.extent(xmin, xmax, ymin, ymax);
    // The inverse of px in OnDraw: with the plot from 50 to 250 and X from 0 to 10, a click at 150
    // gives 5. The lower bound of 1 avoids a division by zero when the window leaves the plot no
    // width.
    const double x = xmin + (p.x - plot.left) * (xmax - xmin) / std::max(1, plot.right - plot.left);
    int32_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // A NaN or infinite X never passes the comparison below, so a missing value is not picked
        // while a finite one exists; if none is finite, best stays 0. The strict comparison keeps
        // the first of several equally near points.
        const double d = std::fabs(xs[i] - x);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int32_t>(i);
        }
    }
    model_.setCursor(best);
    InvalidateControl();
}
