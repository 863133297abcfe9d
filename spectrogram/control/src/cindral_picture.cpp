// The picture under the image and the copy of a paint to the clipboard.
#include "cindral.h"

#include <wx/clipbrd.h>
#include <wx/image.h>

#include <GL/gl.h>

void CCindralCtrl::DrawPictureBackground() {
    const SpectrogramSettings& s = m_Model.settings;
    // The picture spans the whole X range and the whole time range.
    const double dx = double(s.x_end) - s.x_first;
    const double dt = double(s.number) * s.delta_t;
    // A zero span would turn the divisions below into infinite or NaN texture coordinates, so
    // nothing is drawn.
    if (!(dx != 0) || !(dt != 0)) return;
    // The visible window as fractions of the picture: with X from 0 to 100, a window starting at
    // 25 and 50 wide gives 0.25 and 0.75.
    const double s0 = s.math_min_x / dx, s1 = (s.math_min_x + s.math_width_x) / dx;
    const double t0 = s.math_min_y / dt, t1 = (s.math_min_y + s.math_width_y) / dt;
    const double l = s.left_x, r = s.left_x + s.width_x - 2, top = s.top_y - 1,
                 bottom = s.top_y - 1 + s.height_y - 1;
    glBindTexture(GL_TEXTURE_2D, m_PictureTexture);
    glColor3ub(255, 255, 255);
    glBegin(GL_POLYGON);
    // The later time t1 goes with the top edge, because time grows upwards in the plot.
    glTexCoord2d(s0, t1);
    glVertex2d(l, top);
    glTexCoord2d(s0, t0);
    glVertex2d(l, bottom);
    glTexCoord2d(s1, t0);
    glVertex2d(r, bottom);
    glTexCoord2d(s1, t1);
    glVertex2d(r, top);
    glEnd();
}

void CCindralCtrl::CopyToClipboardIfAsked() {
    if (!m_CopyToClipboard) return;
    // Cleared before the image is checked, so a request without an image is dropped, not kept for
    // a later paint.
    m_CopyToClipboard = false;
    if (!m_ClipboardImage.IsOk()) return;
    if (wxTheClipboard->Open()) {
        wxTheClipboard->Clear();
        // The clipboard takes ownership of the data object, so it must not be deleted here.
        wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(m_ClipboardImage)));
        wxTheClipboard->Close();
    }
    m_ClipboardImage = wxImage();
}
