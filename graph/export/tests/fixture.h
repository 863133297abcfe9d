// A small graph for the export tests: a settings block, samples, X, comments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphexport/GraphData.h"

struct TestGraph {
    TestGraph(int32_t number, int32_t size);

    std::unique_ptr<Struct_belvar> block;
    std::vector<float> samples;
    std::vector<double> x;
    std::u16string comments[kGraphCommentLines];
    int32_t commentInd = 0;

    float& at(int32_t graph, int32_t point) {
        return samples[static_cast<std::size_t>(graph) * block->size + point];
    }
    GraphDataView view() const;
};

void setText(char16_t* field, std::u16string_view text);
// The OLE date of a UTC time.
double oleDate(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
               uint16_t millisecond);

// A fresh folder for one test, removed with it.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    std::u16string file(const std::string& name) const;
    std::filesystem::path path;
};

std::string readBytes(const std::u16string& path);

// Sets LC_ALL for the test's lifetime; false (skip) when the locale is missing.
struct NumericLocale {
    explicit NumericLocale(const char* name);
    ~NumericLocale();
    bool available = false;
};
