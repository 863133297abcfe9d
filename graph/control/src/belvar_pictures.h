// Belvar's pictures for hosts: the client area, rendered by whoever owns the
// frame, handed out as a picture file chosen by its extension, as the raw
// 24-bit picture (its header kept here, at an address hosts may hold), as
// an EMF or WMF, or stretched into a device context the host registered
// with the window layer.
//
// The object owns only the header it hands out; every picture comes from
// the render function it was made with, so it never reaches into the
// control's frame. Files are written beside their target and renamed over
// it only when whole: a failed save keeps the old file.
#pragma once

#include "varnik/ui/afx.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A 24-bit bottom-up device-independent picture: the 40-byte header, then
// the rows of blue, green, red bytes, the lowest row first.
struct BelvarDibHeader {
    uint32_t size = 40;
    int32_t width = 0, height = 0;
    uint16_t planes = 1, bitCount = 24;
    uint32_t compression = 0, sizeImage = 0;
    int32_t xPelsPerMeter = 2834, yPelsPerMeter = 2834;
    uint32_t clrUsed = 0, clrImportant = 0;
};
static_assert(sizeof(BelvarDibHeader) == 40);
struct BelvarDib {
    BelvarDibHeader header;
    std::vector<uint8_t> bits;
};

class BelvarPictures {
public:
    // Renders the rectangle (the client area when empty) into a picture;
    // false when there is nothing to render with.
    using Render = std::function<bool(const CRect& rect, BelvarDib& out)>;
    explicit BelvarPictures(Render render);

    // The client area as a picture file whose encoder the extension chooses
    // (png, bmp, jpg, tif), written beside the target and renamed over it.
    // 0 when written; negative when nothing was (the old file stays).
    int32_t SaveGridToFile(const std::u16string& path);
    // The client area rendered; its header kept here and its address given
    // in *info. -1 when rendering failed (or info is null).
    int32_t GetBelvarBitmapInfo(const BelvarDibHeader** info);
    // The client area rendered and its bits copied into data: -1 rendering
    // failed, -2 size below the image size, -4 nothing copied, 0 copied.
    int32_t CopyBelvarBitmapData(void* data, int32_t size);
    // The client area as an EMF or WMF (the last three characters of the
    // name, in any case): 0 written; -1 another kind of name or no picture
    // (nothing written); else the file function's negative code, the old
    // file kept.
    int32_t SaveBelvarToMetaFile(const std::u16string& path);
    // The client area stretched into the registered device context of the
    // handle at (x, y), width x height, marked as printing meanwhile. An
    // unknown handle, no picture or no size: nothing drawn.
    void DrawPicture(std::uintptr_t hdc, int32_t x, int32_t y, int32_t width, int32_t height);

    // The header the last GetBelvarBitmapInfo handed out.
    const BelvarDibHeader& Info() const { return m_Info; }

private:
    Render m_Render;
    BelvarDibHeader m_Info;
};
