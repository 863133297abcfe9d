// The spectrogram's settings XML: the record as the root element Config with
// its scalar fields as child elements, each other group one element with
// attributes, and the comments under CommentsNode. Numbers are written and
// read by the graph settings' typed value helpers, never through the locale.
// The reader runs no check over the record: what a file says is what the
// record holds, and the model's setters clamp when the record is applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "cindral/SpectrogramSettings.h"

// The document of a record and its comments (every one of count written,
// empty ones included; none when comments is null or count is 0).
void BuildSpectrogramSettingsXml(pugi::xml_document& doc, const SpectrogramSettings& settings,
                                 const std::u16string* comments, int32_t count);
// Builds the document and saves it to path (UTF-16, as the file functions
// take it); the result of the save. A null path or record gives false.
bool SaveSpectrogramSettingsXml(const char16_t* path, const SpectrogramSettings* settings,
                                const std::u16string* comments, int32_t count);
// 0, or -2 when the document has no Config root element (the record then
// holds the defaults). The record starts from SetDefaultSpectrogramSettings;
// the comment list is replaced. A null record gives -2.
int32_t LoadSpectrogramSettingsXml(const pugi::xml_document& doc, SpectrogramSettings* settings,
                                   std::vector<std::u16string>& comments);
