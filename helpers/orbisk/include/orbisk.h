// Orbisk: a page with placemarks and lines on an interactive map, opened in the
// user's default browser. A caller writes the page template to a file of its
// choice with Init, collects placemarks and lines, and calls Show, which puts
// every collected call into the page once, in call order, and opens the page;
// Close deletes the file. The library itself never talks to the network: the
// browser loads the maps script from the https host fixed at build time.
//
// Texts reach the page as JavaScript strings with every character that could
// end the string or the script escaped; numbers are written with a full stop
// whatever the locale. The page is written to a temporary file beside it and
// renamed over it, so a failed write never loses the page, and it is private
// to the user (mode 0600). The browser is started as "xdg-open PAGE" with an
// argument vector, never through a shell.
#pragma once

#include <cstdint>
#include <string>

#include "varnik/os/export.h"

class VARNIK_API COrbisk {
public:
    COrbisk();
    COrbisk(const COrbisk& other);
    ~COrbisk();
    COrbisk& operator=(const COrbisk& other);

    // Writes the template to path; returns path, or an empty text when the
    // template could not be written. The page path becomes the returned value.
    std::u16string Init(std::u16string path);
    void AddCustomBubble(double latitude, double longitude, std::u16string hintText,
                         std::u16string captionText);
    void AddCustomLine(double latitudeStart, double longitudeStart, double latitudeEnd, double longitudeEnd,
                       std::u16string hintText);
    void AddCustomLines(double* latitudes, double* longitudes, uint32_t count, std::u16string hintText);
    // Builds the page and opens it; does nothing without a page.
    void Show();
    // Deletes the page file.
    void Close();

private:
    struct PageState;
    PageState* m_State;
};
