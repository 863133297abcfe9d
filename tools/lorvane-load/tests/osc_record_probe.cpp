// osc_record_probe FILE POINTS: writes an oscilloscope signal record of two
// channels (channel 1: sample i is 0.5 * i - 3, channel 2: 100 - i, each in
// volts times 1000) over a sweep of POINTS points lasting 0.002 s, through
// the oscilloscope's own record writer, so tests can read it back.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "record.h"
#include "varnik/translation.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: osc_record_probe FILE POINTS\n", stderr);
        return 2;
    }
    const int points = std::atoi(argv[2]);
    InitTranslation();
    const std::array<bool, 3> shown = {false, true, true};
    std::tm when{};
    when.tm_year = 124, when.tm_mon = 4, when.tm_mday = 1, when.tm_hour = 12, when.tm_min = 30,
    when.tm_sec = 5;
    if (!quillmar::WriteRecordHeader(argv[1], shown, &when)) return 1;
    std::array<quillmar::Sweep, 3> display;
    for (int i = 0; i < points; ++i) {
        display[1].push_back(0.5 * i - 3);
        display[2].push_back(100.0 - i);
    }
    quillmar::WriteRecordRows(argv[1], quillmar::RecordColumns(shown), {1.0, 1000.0, 1000.0}, display, points,
                              0.002f);
    return 0;
}
