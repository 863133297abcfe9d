// The data set of one results-viewer document: the columns with their ids,
// names, units and formulas, the X axis (column 0 or a list of dates), the
// display settings that text files carry in "#key value" lines, the three
// signal descriptions, the shares of a running import and the graph
// settings block the graph data files carry.
//
// The readers fill it on the load worker; the view reads it only after the
// load is over. Invariants the readers keep: ids, names, units and formulas
// have one entry per column (a signal with a date axis has one name and
// unit more: the axis's); with X kind 0 every column is a Y column (ids
// 1, 2, ...) and the dates have one entry per row, otherwise column 0 is X
// (ids 0, 1, ...). Dates are wall-clock OLE automation dates (days since
// 1899-12-30, the fraction the time of day); a missing value is a quiet NaN.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/SignalDescription.h"
#include "graphsettings/Struct_belvar.h"

class CLorvaneView;
class DocProgressCallback;
class DataModuleInterface;

struct DocArrayStructure {
    CLorvaneView* view = nullptr; // where data-changed messages go
    uint8_t dataReady = 0;        // 1 once a reader or the import has filled the arrays
    int32_t spectrogram = 0;      // 1: the spectrogram control reads the file itself
    int32_t xKind = 1;            // 0 date list, 1 uniform X column, 2 non-uniform X column
    uint8_t plotter = 0;          // "Plotter" with a value other than 0
    int32_t TypeXAxis = 0;
    int32_t TypeYAxis = 0;
    int32_t TypeYData = 0;
    int32_t Spectr = 0;
    int32_t TypeLine = 0;
    int32_t ClrFon = 0xFFFFFF; // 0x00BBGGRR; -1 while a reader has not met it
    int32_t ClrGrd = 0xC0C0C0;
    float MathLX = 0;
    float MathDX = 0;
    float MathLY = 0;
    float MathDY = 0;
    int32_t ind = 0; // the curve "ClrGrf" and "LineWidth" apply to; -1: none
    std::vector<int32_t> curveColors;
    std::vector<int32_t> curveWidths;
    std::vector<int32_t> columnIds;
    std::vector<std::vector<double>> columns;
    std::vector<std::string> columnNames; // UTF-8
    std::vector<std::string> columnUnits;
    std::vector<std::string> columnFormulas;
    std::vector<double> dates;
    std::string xName;
    std::string xUnit;
    SignalDescription fileSignal;
    std::shared_ptr<DocProgressCallback> progressCallback;
    std::shared_ptr<DataModuleInterface> dataModule;
    SignalDescription initialRequest;
    SignalDescription currentRequest;
    uint32_t sourceIndex = 0;
    uint32_t channelIndex = 0;
    double shownStartOffset = 0;
    double shownEndOffset = 0;
    double stepOffset = 0;
    uint8_t hasGraphSettings = 0;
    std::unique_ptr<Struct_belvar> graphSettings; // null when it could not be allocated

    DocArrayStructure();
    ~DocArrayStructure();
    DocArrayStructure(const DocArrayStructure&) = delete;
    DocArrayStructure& operator=(const DocArrayStructure&) = delete;

    // Reads one display-settings line ("#key value", repeated) into the
    // display fields; keys without regard to case, others ignored. Returns 0.
    int32_t ParseDisplaySettings(std::string_view line);
};
