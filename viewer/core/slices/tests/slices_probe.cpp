// Loads a spectrogram file into the spectrogram's model and writes the four
// exports of the window and cursor given, for the check against numpy:
//   lorvane-slices-probe IMAGE OUTDIR MATHLX MATHDX MATHLY MATHDY PX PY
// writes OUTDIR/xcut.dtu, ycut.dtu, xavg.dtu and yavg.dtu. Exit 0 when all
// four were written, 1 when the image or a file failed, 2 for a bad call.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <varnik/os/text.h>

#include "cindral/CindralFiles.h"
#include "CindralSource.h"

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: lorvane-slices-probe IMAGE OUTDIR MATHLX MATHDX MATHLY MATHDY PX PY\n");
        return 2;
    }
    cindral::CCindralModel m;
    m.m_Size = 1;
    m.m_Number = 1;
    if (!m.AllocateBuffers()) return 1;
    const std::u16string path = varnik::os::utf8ToUtf16(argv[1]);
    if (cindral::GetGLDataFromFile(m, path.c_str()) != 0) {
        std::fprintf(stderr, "lorvane-slices-probe: %s could not be loaded\n", argv[1]);
        return 1;
    }
    m.m_Mathlx = std::atof(argv[3]);
    m.m_Mathdx = std::atof(argv[4]);
    m.m_Mathly = std::atof(argv[5]);
    m.m_Mathdy = std::atof(argv[6]);
    m.m_Px = std::atoi(argv[7]);
    m.m_Py = std::atoi(argv[8]);
    const CindralSource source(m);
    const UiTexts& texts = GetUiTexts();
    const std::string dir = argv[2];
    const struct {
        SliceKind kind;
        const char* name;
    } exports[] = {{SliceKind::kSliceX, "xcut"},
                   {SliceKind::kSliceY, "ycut"},
                   {SliceKind::kAverageX, "xavg"},
                   {SliceKind::kAverageY, "yavg"}};
    for (const auto& e : exports) {
        if (ExportSlice(e.kind, source, texts, dir + "/" + e.name) != 0) {
            std::fprintf(stderr, "lorvane-slices-probe: %s not written\n", e.name);
            return 1;
        }
    }
    return 0;
}
