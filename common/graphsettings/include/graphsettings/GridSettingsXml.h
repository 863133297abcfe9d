// The graph configuration XML: the text form of one settings block and of the
// graph's comment lines, written as a file of its own or as the head of a
// .dtx data file, and read back from either.
//
// The graph control, the results viewer and the oscilloscope program build
// this one source, so they write and read the same documents: a `Config`
// root with `version` "1", the header values as child elements, then
// `GridDimensions`, `GridSetup`, `GridMathData`, `GridColors`, `GridText`,
// `GraphSettings`, `AxisInfo`, `AdditionalWindows`, `Comments` and
// `AddCursors`, in that order, each with its attributes in a fixed order;
// UTF-8, one element a line, indented by tabs.
//
// Reading starts from a zero-filled block with the defaults set, so anything
// the document lacks keeps its default (hidden cursors come back with
// IndexGraph and Color 0). It answers 0 when the block was read and passed
// CheckGridSettings; -1 when the file cannot be read or is not well-formed,
// -2 when it has no `Config` root, -3 when the block it describes fails the
// check. On -1, -2 and -3 the block holds the defaults; the comments are
// replaced on 0 and -3 and left alone otherwise. A null block gives -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "graphsettings/Struct_belvar.h"

// The graphs a document holds: all of them, or (limited) those from first
// to last exclusive, clamped to 0..number and renumbered from 0.
class GraphRange {
public:
    GraphRange() = default;
    GraphRange(int32_t first, int32_t last) : m_first(first), m_last(last), m_limited(true) {}

    // Writes the document to the file at path (UTF-8); false when the block
    // is null or the file cannot be written. comments may be null; up to
    // count lines are written, the first six always, later ones when not
    // empty.
    bool SaveGridSettingsXml(const std::string& path, const Struct_belvar* block,
                             const std::u16string* comments, std::size_t count) const;
    // The same document built into doc (emptied first); false for a null block.
    bool BuildGridSettingsXml(pugi::xml_document& doc, const Struct_belvar* block,
                              const std::u16string* comments, std::size_t count) const;

private:
    int32_t m_first = 0;
    int32_t m_last = 0;
    bool m_limited = false;
};

int32_t LoadGridSettingsXml(const std::string& path, Struct_belvar* block,
                            std::vector<std::u16string>& comments);
// The same from bytes in memory (the file's contents).
int32_t LoadGridSettingsXmlBuffer(const void* data, std::size_t size, Struct_belvar* block,
                                  std::vector<std::u16string>& comments);
// The same from a parsed document (-2 without `Config`, never -1).
int32_t ReadGridSettingsXml(const pugi::xml_document& doc, Struct_belvar* block,
                            std::vector<std::u16string>& comments);
