// display_push_probe FILE LOG: reads FILE with the viewer's readers, pushes
// it into the recording graph control as the result view's first update
// does, and leaves the call log in LOG. Exit 0 when the document was shown,
// 1 when it was not, 2 for a wrong call or controls that cannot be had.
#include "display_fixture.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: display_push_probe FILE LOG\n");
        return 2;
    }
    setenv("VARNIK_RECORDING_LOG", argv[2], 1);
    std::string why;
    if (!varnik::fakes::registerRecordingControls(&why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    CLorvaneDocCore doc;
    doc.m_loadPath = argv[1];
    if (!doc.ReadDocument()) {
        std::fprintf(stderr, "%s: not a kind the viewer reads\n", argv[1]);
        return 2;
    }
    display_test::Host host;
    if (!host.graph.IsCreated()) {
        std::fprintf(stderr, "graph: %s\n", varnik::os::utf16ToUtf8(host.graph.LastError()).c_str());
        return 2;
    }
    ViewGraphData g;
    TakeDisplaySettings(doc, g);
    return ShowDocumentInGraph(doc, g, host.targets) ? 0 : 1;
}
