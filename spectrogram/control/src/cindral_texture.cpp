// The picture under the image and the copy of a paint to the clipboard. A
// BMP named by the host is read by the checked reader of spectrogram/core,
// becomes the control's texture and, while bwithPicture is set, is drawn
// over the plot with the image multiplied into it. A file that cannot be
// read keeps the previous picture and shows its message (through
// m_PictureMessage, a message box by default, logged when unattended).
#define GL_GLEXT_PROTOTYPES 1
#include "cindral.h"

#include "cindral/DibImage.h"
#include "holmar/holmar.h"
#include "varnik/os/text.h"
#include "varnik/translation.h"
#include "varnik/ui/dcregistry.h"
#include "varnik/ui/glwindow.h"

#include <wx/clipbrd.h>
#include <wx/dc.h>
#include <wx/glcanvas.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <wx/graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A file larger than the largest picture the reader accepts, with room for its headers and padding.
constexpr std::uintmax_t kMaxPictureFile = (std::uintmax_t(256) << 20) + (std::uintmax_t(4) << 20);

// The reader's messages, shown in the interface language.
struct PictureStatusRow {
    cindral::DibStatus status;
    const char16_t* text;
};
constexpr PictureStatusRow kPictureStatusTexts[] = {
    {cindral::DibStatus::OutOfMemory, u"Недостаточно памяти."},
    {cindral::DibStatus::UnknownFormat, u"Неизвестный формат файла DIB."},
    {cindral::DibStatus::ConversionError, u"Ошибка преобразования файла изображения."},
};

std::string PictureStatusText(cindral::DibStatus status) {
    for (const PictureStatusRow& row : kPictureStatusTexts)
        if (row.status == status)
            return varnik::os::utf16ToUtf8(TranslateText(std::u16string_view(row.text)));
    return cindral::DibStatusText(status);
}

bool powerOfTwo(int32_t side) {
    const float l = std::log2(float(side));
    return l == std::floor(l);
}

} // namespace

void CCindralCtrl::ShowPictureMessage(const std::string& text) {
    if (m_PictureMessage) return m_PictureMessage(text);
    if (std::getenv("VARNIK_NONINTERACTIVE")) {
        cindral::TraceStatus("%s\n", text.c_str());
        return;
    }
    wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(TranslateText("Ошибка")), wxOK | wxICON_ERROR,
                 wxWindow::FindFocus());
}

bool CCindralCtrl::LoadDibImage(const std::u16string& file, cindral::RgbImage& out) {
    const std::string path = varnik::os::utf16ToUtf8(file);
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) {
        ShowPictureMessage(TranslateText("Не удалось открыть файл DIB") + " " + path + ".\n");
        return false;
    }
    if (length > kMaxPictureFile) {
        ShowPictureMessage(PictureStatusText(cindral::DibStatus::OutOfMemory));
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const cindral::DibStatus st = cindral::ReadDibImage(bytes.data(), bytes.size(), out);
    if (st != cindral::DibStatus::Ok) {
        ShowPictureMessage(PictureStatusText(st));
        return false;
    }
    return true;
}

void CCindralCtrl::LoadPicture(const std::u16string& file) {
    cindral::RgbImage img;
    if (!LoadDibImage(file, img)) return;
    if (m_PictureTexture) glDeleteTextures(1, &m_PictureTexture);
    glGenTextures(1, &m_PictureTexture);
    glBindTexture(GL_TEXTURE_2D, m_PictureTexture);
    if (!powerOfTwo(img.width) || !powerOfTwo(img.height))
        ReportMessage({varnik::os::utf16ToUtf8(TranslateText(
                           u"Внимание, загружаемая картинка должна иметь линейные размеры кратные 2, "
                           u"выбранная картинка может отображаться некорректно!")),
                       1, 0, 0, cindral::kReportWindowMessage});
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The half rows at the ends of the time window take the picture's edge, not its other side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, img.width, img.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 img.rgb.data());
    m_PictureSize = {img.width, img.height};
    glDisable(GL_DEPTH_TEST);
}

void CCindralCtrl::SetPictureName(std::u16string_view name) {
    Lock lock(cindral::moduleLock());
    m_Model.m_sPictureName = std::u16string(name);
    if (kfFileExistsW(m_Model.m_sPictureName.c_str()) == 1 && m_GlReady && m_Surface &&
        m_Surface->makeCurrent())
        LoadPicture(m_Model.m_sPictureName);
    InvalidateControl();
    if (m_Surface && m_Surface->canvas()) m_Surface->canvas()->Refresh(false);
    SetModifiedFlag();
}

void CCindralCtrl::DrawPictureBackground() {
    const SpectrogramSettings& s = m_Model.settings;
    // The picture spans the whole X range and the whole time range.
    const double dx = double(s.x_end) - s.x_first;
    const double dt = double(s.number) * s.delta_t;
    if (!(dx != 0) || !(dt != 0)) return;
    const double s0 = s.math_min_x / dx, s1 = (s.math_min_x + s.math_width_x) / dx;
    const double t0 = s.math_min_y / dt, t1 = (s.math_min_y + s.math_width_y) / dt;
    const double l = s.left_x, r = s.left_x + s.width_x - 2, top = s.top_y - 1,
                 bottom = s.top_y - 1 + s.height_y - 1;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_PictureTexture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3ub(255, 255, 255);
    glBegin(GL_POLYGON);
    glTexCoord2d(s0, t1);
    glVertex2d(l, top);
    glTexCoord2d(s0, t0);
    glVertex2d(l, bottom);
    glTexCoord2d(s1, t0);
    glVertex2d(r, bottom);
    glTexCoord2d(s1, t1);
    glVertex2d(r, top);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

void CCindralCtrl::CopyToClipboardIfAsked() {
    if (!m_CopyToClipboard) return;
    m_CopyToClipboard = false;
    if (!m_ClipboardImage.IsOk()) return;
    if (wxTheClipboard->Open()) {
        wxTheClipboard->Clear();
        wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(m_ClipboardImage)));
        wxTheClipboard->Close();
    }
    m_ClipboardImage = wxImage();
}

// ---- drawing into a device context ---------------------------------------------------

bool CCindralCtrl::RenderToDib(const CRect& requested, wxImage& out) {
    CRect rect = requested;
    if (rect.Width() <= 0 || rect.Height() <= 0) GetClientRect(&rect);
    const int width = rect.Width() / 4 * 4, height = rect.Height();
    if (width <= 0 || height <= 0 || !m_Surface || !m_Model.image || !m_Surface->makeCurrent()) return false;
    // The control's own context draws into a framebuffer of that size.
    GLuint fbo = 0, colour = 0, depth = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    glGenRenderbuffers(1, &depth);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        m_Printing = true;
        GlPaint(width, height);
        m_Printing = false;
        glFinish();
        std::vector<unsigned char> rgb(std::size_t(width) * std::size_t(height) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        out.Create(width, height, false);
        const std::size_t row = std::size_t(width) * 3;
        for (int y = 0; y < height; ++y) // GL rows run from the bottom
            std::copy_n(rgb.data() + std::size_t(height - 1 - y) * row, row,
                        out.GetData() + std::size_t(y) * row);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &depth);
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &fbo);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    // The window's next paint lays the plot out for its own size again.
    m_Model.needs_layout = true;
    InvalidateControl();
    if (m_Surface->canvas()) m_Surface->canvas()->Refresh(false);
    return complete;
}

void CCindralCtrl::DrawPicture(std::uintptr_t hdc, int32_t x, int32_t y, int32_t width, int32_t height) {
    wxDC* dc = varnik::ui::findDc(hdc);
    if (!dc || !dc->IsOk() || width == 0 || height == 0) return;
    Lock lock(cindral::moduleLock());
    CRect client;
    GetClientRect(&client);
    wxImage img;
    if (!RenderToDib(client, img)) return;
    // A negative size draws the picture mirrored, from the far edge back.
    if (height < 0) {
        img = img.Mirror(false);
        y += height;
        height = -height;
    }
    if (width < 0) {
        img = img.Mirror(true);
        x += width;
        width = -width;
    }
    varnik::ui::drawImageStretched(hdc, img, x, y, width, height);
}
