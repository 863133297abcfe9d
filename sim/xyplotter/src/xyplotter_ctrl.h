// VarnikXYPlotter: the XY plotter that the results viewer's XY page hosts,
// as a control of our own ("VARNIKXYPLOTTER.VarnikXYPlotterCtrl.1", class id
// {5B8E2D30-6C14-4F7A-9D35-2E7A1C4B8002}). It draws Y over X as a line
// through the points, the axes scaled to the data, the two axis titles and,
// at the top, the values of the cursor's point in the two read-out formats.
//
// Members by DISPID:
//   1, 2 (BSTR format -> I4): the read-out formats of X and Y; 0 when the
//        format's floating conversion is used, -1 when it has none and "%g"
//        takes its place (readout_format.h says how a format is checked)
//   18 (get R4): the X value of the cursor's point (0 without points)
//   19 (get, put I4): the point count; above 10 000 000 is DISP_E_BADINDEX
//   20 (get, put I4): line width in pixels, 0 to 50 (0 draws one pixel wide)
//   21 (get, put I4): point size, the diameter of each point's dot in
//        pixels, 0 to 50 (0 draws no dots)
//   22 (get, put BSTR): the font face ("VARNIK" and the other Windows faces
//        draw in DejaVu Sans)
//   23 (get, put I4): font size in points, 1 to 200
//   44 (get, put I4): margin in pixels kept free around everything, 0 to 1000
//   32, 33, 34 (get, put BOOL): the grid lines, the axes with their end
//        values, the legend (the Y title beside a sample of the line)
//   43 (Ptr X, Ptr Y -> I4): copies as many floats of each array as 19 says:
//        their number, or -1 (nothing taken) for a null array or a count of
//        0 or less; an address in a 32-bit integer is a type mismatch
//   55 (-> I4): the points taken become the picture: their number
//   64, 65 (get, put BSTR): the X and Y axis titles
//   70 (I4 position, BOOL redraw -> I4): moves the cursor to that point,
//        repainting when redraw is true: the position, or -1 (unchanged)
//        outside the points
//   71 (-> I4): the cursor's point, -1 without points
// A value outside its range answers E_INVALIDARG and keeps the old one. A
// left click moves the cursor to the point nearest across. No events.
#pragma once

#include "plot_model.h"
#include "varnik/ui/olectl.h"

class CVarnikXYPlotterApp : public COleControlModule {
public:
    CVarnikXYPlotterApp();
};
CVarnikXYPlotterApp& varnikXYPlotterApp();

class CVarnikXYPlotterCtrl : public COleControl {
public:
    CVarnikXYPlotterCtrl();
    const varnik::com::DispatchMap& GetDispatchMap() const override;
    const varnik::com::EventMap& GetEventMap() const override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    void OnLButtonDown(UINT flags, CPoint p) override;

    varnik::sim::PlotModel& model() { return model_; }
    static const varnik::com::DispatchMap& dispatchMap();

private:
    varnik::sim::PlotModel model_;
};
