// Belvar's pictures as files: the client area rendered off-screen and written
// by the encoder its extension names.
#include "belvar.h"

#include "holmar/holmar.h"
#include "varnik/os/text.h"

#include <wx/image.h>

#include <cstdio>
#include <string>

namespace {

struct PictureKind {
    const char16_t* extension;
    wxBitmapType type;
};
constexpr PictureKind kPictureKinds[] = {
    {u"png", wxBITMAP_TYPE_PNG}, {u"bmp", wxBITMAP_TYPE_BMP},  {u"jpg", wxBITMAP_TYPE_JPEG},
    {u"jpeg", wxBITMAP_TYPE_JPEG}, {u"tif", wxBITMAP_TYPE_TIFF}, {u"tiff", wxBITMAP_TYPE_TIFF},
};

wxBitmapType pictureTypeOf(const std::u16string& path) {
    const std::size_t dot = path.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos ? std::u16string() : path.substr(dot + 1);
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    for (const PictureKind& k : kPictureKinds)
        if (ext == k.extension) return k.type;
    return wxBITMAP_TYPE_PNG;
}

} // namespace

int32_t CBelvarCtrl::SaveGridToFile(const std::u16string& path) {
    if (path.empty()) return kfErrEmptyString;
    BelvarDib dib;
    if (!RenderToDib(CRect(), dib)) return -1;
    const int w = dib.header.width, h = dib.header.height;
    if (w <= 0 || h <= 0) return -1;
    wxImage image(w, h, false);
    unsigned char* rgb = image.GetData();
    const std::size_t stride = (std::size_t(w) * 3 + 3) & ~std::size_t(3);
    for (int y = 0; y < h; ++y) // DIB rows run from the bottom, blue first
        for (int c = 0; c < w; ++c) {
            const uint8_t* px = dib.bits.data() + std::size_t(h - 1 - y) * stride + std::size_t(c) * 3;
            unsigned char* o = rgb + (std::size_t(y) * w + c) * 3;
            o[0] = px[2];
            o[1] = px[1];
            o[2] = px[0];
        }
    const std::size_t slash = path.rfind(u'/');
    if (slash != std::u16string::npos && slash > 0) {
        const std::u16string folder = path.substr(0, slash);
        if (kfDirectoryExists(folder.c_str()) != 1) {
            const int32_t made = kfCreatePath(path.c_str());
            if (made != kfOk) return made;
        }
    }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP)) wxImage::AddHandler(new wxBMPHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_TIFF)) wxImage::AddHandler(new wxTIFFHandler);
    const std::string target = varnik::os::utf16ToUtf8(path);
    const std::string temporary = target + ".part";
    if (!image.SaveFile(wxString::FromUTF8(temporary), pictureTypeOf(path))) {
        std::remove(temporary.c_str());
        return kfErrWrite;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return kfErrWrite;
    }
    return 0;
}
