// The data save of a picture extension under a display: SaveGLDataToFile
// hands a .png to the picture writer, which draws the control's window.
#include "belvar.h"

#include "varnik/os/text.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>

#include <unistd.h>

#include <filesystem>

using namespace varnik::com;
namespace fs = std::filesystem;

namespace {

// Shows a wxFrame, creates the control inside it, saves through method 61 to a .png path and reads
// the file back with wxImage to compare its size with the control's rectangle. The order matters:
// wx must be running before the frame is made, and the control must have its window and GL surface
// before there is a picture to save. Last, the folder is checked to hold the picture alone.
TEST(BelvarFilesGui, APngSaveIsThePictureOfTheWindow) {
    ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
    belvarApp().ensureStarted();
    constexpr int kW = 320, kH = 200;
    wxFrame* host = new wxFrame(nullptr, wxID_ANY, "belvar files", wxPoint(0, 0), wxSize(kW + 40, kH + 40));
    host->Show();
    CBelvarCtrl* ctl = new CBelvarCtrl();
    ctl->initNew();
    ASSERT_EQ(ctl->createWindow(host, Rect{0, 0, kW, kH}), S_OK);
    varnik::ui::pumpWx(5);
    ASSERT_TRUE(ctl->m_Surface) << "no OpenGL visual";

    const fs::path dir = fs::temp_directory_path() / ("belvar-files-gui-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // Neither dir nor sub exists at this point, so the save has to make both levels.
    const fs::path file = dir / "sub" / "graph.png";
    Variant name(varnik::os::utf8ToUtf16(file.string())), r;
    ASSERT_EQ(ctl->invoke(61, DISPATCH_METHOD, {&name, 1}, &r), S_OK);
    EXPECT_EQ(r.asInt(), 0);
    wxImage picture;
    ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(picture.GetWidth(), kW);
    EXPECT_EQ(picture.GetHeight(), kH);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), {}), 1) << "a temporary file was left";

    fs::remove_all(dir);
    ctl->close();
    ctl->release();
    host->Destroy();
    varnik::ui::pumpWx(2);
}

} // namespace
