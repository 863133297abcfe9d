// Belvar's pictures for hosts. Files are never written in place: the bytes
// go to a temporary file beside the target, which is renamed over it only
// when the whole file is written, so a failed save leaves the old file as
// it was.
#include "belvar_pictures.h"

#include "graphexport/ReplacementFile.h"
#include "holmar/holmar.h"
#include "metafile/Metafile.h"
#include "varnik/os/text.h"
#include "varnik/ui/dcregistry.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

struct PictureKind {
    const char16_t* extension;
    wxBitmapType type;
};
constexpr PictureKind kPictureKinds[] = {
    {u"png", wxBITMAP_TYPE_PNG},   {u"bmp", wxBITMAP_TYPE_BMP},  {u"jpg", wxBITMAP_TYPE_JPEG},
    {u"jpeg", wxBITMAP_TYPE_JPEG}, {u"tif", wxBITMAP_TYPE_TIFF}, {u"tiff", wxBITMAP_TYPE_TIFF},
};

std::u16string lowerAscii(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return text;
}

// The encoder the name's extension asks for; wxBITMAP_TYPE_INVALID for a
// name without an extension or with one that names no picture kind we
// write (a GIF asked for must not get PNG bytes under its name).
wxBitmapType pictureTypeOf(const std::u16string& path) {
    const std::size_t slash = path.rfind(u'/');
    const std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return wxBITMAP_TYPE_INVALID;
    const std::u16string ext = lowerAscii(path.substr(dot + 1));
    for (const PictureKind& k : kPictureKinds)
        if (ext == k.extension) return k.type;
    return wxBITMAP_TYPE_INVALID;
}

// The rendered picture as a wx image: DIB rows run from the bottom, blue
// first; the image's from the top, red first.
wxImage imageOf(const BelvarDib& dib) {
    const int w = dib.header.width, h = dib.header.height;
    wxImage image(w, h, false);
    if (!image.IsOk()) return image;
    unsigned char* rgb = image.GetData();
    const std::size_t stride = varnik::metafile::dibStride(w);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = dib.bits.data() + std::size_t(h - 1 - y) * stride;
        unsigned char* out = rgb + std::size_t(y) * std::size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    return image;
}

// Makes the target's folders, writes the bytes into a temporary file beside
// the target and renames it over the target: 0, or the negative code of the
// step that failed, with the temporary file removed and the target untouched.
int32_t replaceFile(const std::u16string& target, const std::vector<uint8_t>& bytes) {
    if (target.empty()) return kfErrEmptyString;
    if (bytes.empty()) return kfErrWrite;
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) return kfErrFileTooLarge;
    graphexport::ReplacementFile file(target);
    if (const int32_t r = file.prepare(); r != kfOk) return r;
    return file.commit(kfWriteFileBinary(file.path().c_str(), bytes.data(), uint32_t(bytes.size())));
}

// The display's size in pixels and millimetres, as the X screen reports it
// (0 where it does not know).
varnik::metafile::Display displayOfScreen() {
    varnik::metafile::Display d;
    int px = 0, py = 0, mx = 0, my = 0;
    wxDisplaySize(&px, &py);
    wxDisplaySizeMM(&mx, &my);
    d.pixelsX = std::max(px, 0);
    d.pixelsY = std::max(py, 0);
    d.millimetresX = std::max(mx, 0);
    d.millimetresY = std::max(my, 0);
    return d;
}

enum class MetafileKind { Emf, Wmf };
struct MetafileName {
    const char16_t* suffix;
    MetafileKind kind;
};
constexpr MetafileName kMetafileNames[] = {{u"emf", MetafileKind::Emf}, {u"wmf", MetafileKind::Wmf}};

} // namespace

BelvarPictures::BelvarPictures(Render render) : m_Render(std::move(render)) {}

int32_t BelvarPictures::SaveGridToFile(const std::u16string& path) {
    if (path.empty()) return kfErrEmptyString;
    const wxBitmapType type = pictureTypeOf(path);
    if (type == wxBITMAP_TYPE_INVALID) return kfErrBadCharacter; // the file functions' bad-name code
    BelvarDib dib;
    if (!m_Render(CRect(), dib)) return -1;
    if (dib.header.width <= 0 || dib.header.height <= 0) return -1;
    const wxImage image = imageOf(dib);
    if (!image.IsOk()) return kfErrNoMemory;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP)) wxImage::AddHandler(new wxBMPHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_TIFF)) wxImage::AddHandler(new wxTIFFHandler);
    wxMemoryOutputStream encoded;
    {
        // An encoder's complaint is our result, not a message box.
        wxLogNull quiet;
        if (!image.SaveFile(encoded, type)) return kfErrWrite;
    }
    std::vector<uint8_t> bytes(encoded.GetLength());
    if (bytes.empty()) return kfErrWrite;
    encoded.CopyTo(bytes.data(), bytes.size());
    return replaceFile(path, bytes);
}

int32_t BelvarPictures::GetBelvarBitmapInfo(const BelvarDibHeader** info) {
    BelvarDib dib;
    if (!m_Render(CRect(), dib)) return -1;
    m_Info = dib.header;
    if (!info) return -1;
    *info = &m_Info;
    return 0;
}

int32_t BelvarPictures::CopyBelvarBitmapData(void* data, int32_t size) {
    BelvarDib dib;
    if (!m_Render(CRect(), dib)) return -1;
    if (int64_t(size) < int64_t(dib.header.sizeImage)) return -2;
    const std::size_t count = std::min<std::size_t>(dib.header.sizeImage, dib.bits.size());
    if (!data || count == 0) return -4;
    std::memcpy(data, dib.bits.data(), count);
    return 0;
}

int32_t BelvarPictures::SaveBelvarToMetaFile(const std::u16string& path) {
    const std::u16string suffix = lowerAscii(path.size() >= 3 ? path.substr(path.size() - 3) : path);
    const MetafileName* name = nullptr;
    for (const MetafileName& n : kMetafileNames)
        if (suffix == n.suffix) name = &n;
    if (!name) return -1;
    BelvarDib dib;
    if (!m_Render(CRect(), dib)) return -1;
    const varnik::metafile::DibView picture{dib.header.width, dib.header.height, dib.bits.data(),
                                            dib.bits.size()};
    const varnik::metafile::Display display = displayOfScreen();
    const std::vector<uint8_t> bytes = name->kind == MetafileKind::Emf
                                           ? varnik::metafile::enhancedMetafile(picture, display, u"BELVAR")
                                           : varnik::metafile::windowsMetafile(picture, display);
    if (bytes.empty()) return -1;
    return replaceFile(path, bytes);
}

void BelvarPictures::DrawPicture(std::uintptr_t hdc, int32_t x, int32_t y, int32_t width, int32_t height) {
    wxDC* dc = varnik::ui::findDc(hdc);
    if (!dc || !dc->IsOk() || width <= 0 || height <= 0) return;
    BelvarDib dib;
    if (!m_Render(CRect(), dib)) return;
    varnik::ui::drawImageStretched(hdc, imageOf(dib), x, y, width, height);
}
