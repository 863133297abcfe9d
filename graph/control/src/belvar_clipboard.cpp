// Belvar's clipboard copies and its capture. The texts are built by the pure
// functions of belvar_clipboard_text.h from the control's data view; here
// they are handed to the clipboard: open (a failure copies nothing), empty,
// set, close in every case. The capture renders the control off-screen (so
// a window over the control, or no screen to read at all, does not matter)
// and crops it as the control's frame asks.
#include "belvar.h"

#include "varnik/os/text.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

wxImage toImage(const ClipPicture& picture) {
    wxImage image(picture.width, picture.height, false);
    std::memcpy(image.GetData(), picture.rgb.data(), picture.rgb.size());
    return image;
}

// The picture as PNG (wx's bitmap object) and as BMP, so that programs that
// read either find it.
wxDataObject* pictureObject(const ClipPicture& picture) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    const wxImage image = toImage(picture);
    auto* both = new wxDataObjectComposite;
    both->Add(new wxBitmapDataObject(wxBitmap(image)), true);
    wxMemoryOutputStream bmp;
    if (image.SaveFile(bmp, wxBITMAP_TYPE_BMP)) {
        auto* bytes = new wxCustomDataObject(wxDataFormat("image/bmp"));
        bytes->SetData(bmp.GetLength(), bmp.GetOutputStreamBuffer()->GetBufferStart());
        both->Add(bytes);
    }
    return both;
}

class WxClipboard : public BelvarClipboard {
public:
    // Without a running wx application there is no display to own a selection.
    bool Open() override { return wxTheApp && wxTheApp->IsGUI() && wxTheClipboard->Open(); }
    bool Empty() override {
        wxTheClipboard->Clear();
        return true;
    }
    bool SetText(const std::u16string& text) override {
        return wxTheClipboard->SetData(
            new wxTextDataObject(wxString::FromUTF8(varnik::os::utf16ToUtf8(text))));
    }
    bool SetPicture(const ClipPicture& picture) override {
        if (!picture.Valid()) return false;
        return wxTheClipboard->SetData(pictureObject(picture));
    }
    void Close() override { wxTheClipboard->Close(); }
};

} // namespace

BelvarClipboard& SystemClipboard() {
    static WxClipboard clipboard;
    return clipboard;
}

void CBelvarCtrl::CopyImageToClipboard(int32_t) {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    BelvarClipboard& clipboard = m_Clipboard ? *m_Clipboard : SystemClipboard();
    if (!clipboard.Open()) return;
    if (!clipboard.Empty()) {
        DebugTrace("Memory allocation error!");
    } else if (const ClipPicture* picture = PaintToBitmap()) {
        // Accepted, the picture is the clipboard's: the control lets go of
        // its capture. Refused, the capture stays the control's.
        if (clipboard.SetPicture(*picture)) m_CapturedBitmap = ClipPicture{};
    }
    clipboard.Close();
}

namespace {

void handOverText(BelvarClipboard& clipboard, const std::u16string& text) {
    if (!clipboard.Open()) return;
    if (clipboard.Empty()) clipboard.SetText(text);
    clipboard.Close();
}

} // namespace

void CBelvarCtrl::CopyDataToClipboard(bool table) {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    m_Engine.ApplyPendingView();
    handOverText(m_Clipboard ? *m_Clipboard : SystemClipboard(), DataText(DataView(), m_Engine.m_Px, !table));
}

void CBelvarCtrl::CopyCursorValuesToClipboard() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    handOverText(m_Clipboard ? *m_Clipboard : SystemClipboard(),
                 CursorValuesText(DataView(), m_Engine.m_Settings.position_of_cursor));
}

void CBelvarCtrl::CaptureScreenImage() {
    std::lock_guard<std::recursive_mutex> hold(m_Lock);
    m_CapturedBitmap = ClipPicture{};
    CRect client;
    GetClientRect(&client);
    const int32_t w = client.Width(), h = client.Height();
    if (w <= 0 || h <= 0) return;
    ClipPicture picture;
    const bool rendered =
        m_PictureSource ? m_PictureSource->RenderPicture(w, h, picture) : RenderOwnPicture(w, h, picture);
    if (!rendered) return;
    const bool buttonFace = TranslateColor(m_Engine.m_Settings.fon_color) == GetSysColor(COLOR_BTNFACE);
    // The OpenGL picture's width is a multiple of 4: the crop keeps within it.
    CropCapture(picture, std::min(w, picture.width), std::min(h, picture.height), buttonFace,
                m_CapturedBitmap);
}

const ClipPicture* CBelvarCtrl::PaintToBitmap() {
    // The capture renders its own frame, so it needs neither a paint of the
    // window nor the screen.
    CaptureScreenImage();
    return m_CapturedBitmap.Valid() ? &m_CapturedBitmap : nullptr;
}

bool CBelvarCtrl::RenderOwnPicture(int32_t w, int32_t h, ClipPicture& out) {
    if (m_OffscreenFrame || !GetSafeHwnd()) return false;
    BelvarDib dib;
    if (m_Surface && RenderToDib(CRect(0, 0, w, h), dib)) {
        // The OpenGL picture: bottom-up rows of blue, green, red to
        // top-down rows of red, green, blue.
        const int32_t dw = dib.header.width, dh = dib.header.height;
        try {
            out.width = dw;
            out.height = dh;
            out.rgb.resize(std::size_t(dw) * std::size_t(dh) * 3);
        } catch (const std::exception&) {
            out = ClipPicture{};
            return false;
        }
        for (int32_t y = 0; y < dh; ++y) {
            const uint8_t* from = dib.bits.data() + std::size_t(dh - 1 - y) * std::size_t(dw) * 3;
            uint8_t* to = out.rgb.data() + std::size_t(y) * std::size_t(dw) * 3;
            for (int32_t x = 0; x < dw; ++x) {
                to[3 * x] = from[3 * x + 2];
                to[3 * x + 1] = from[3 * x + 1];
                to[3 * x + 2] = from[3 * x];
            }
        }
        return true;
    }
    wxBitmap bitmap(w, h, 24);
    if (!bitmap.IsOk()) return false;
    const uint32_t reasons = m_Engine.m_RedrawFlags;
    m_OffscreenFrame = true;
    {
        wxMemoryDC memory(bitmap);
        CDC dc(memory);
        DrawInto(dc, CRect(0, 0, w, h));
    }
    m_OffscreenFrame = false;
    m_Engine.m_RedrawFlags = reasons;
    const wxImage image = bitmap.ConvertToImage();
    if (!image.IsOk()) return false;
    try {
        out.width = image.GetWidth();
        out.height = image.GetHeight();
        out.rgb.assign(image.GetData(),
                       image.GetData() + static_cast<std::size_t>(out.width) * out.height * 3);
    } catch (const std::exception&) {
        out = ClipPicture{};
        return false;
    }
    return true;
}

void CBelvarCtrl::PushDataToClipBoard() {
    {
        std::lock_guard<std::recursive_mutex> hold(m_Lock);
        m_Engine.m_Settings.update |= static_cast<int32_t>(kUpdateCopyData | kUpdateCopyTable);
    }
    InvalidateControl();
}
