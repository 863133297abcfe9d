// A graph control in a frame window under a display, with an OpenGL canvas
// and a white background (not the theme's button face, so pictures are the
// same whatever the theme).
#pragma once

#include "belvar.h"

#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

class BelvarWindow : public ::testing::Test {
protected:
    wxFrame* host = nullptr;
    CBelvarCtrl* ctl = nullptr;

    // The control of w x h in a frame named `title`; fails the test without
    // a display or an OpenGL visual.
    void openWindow(int w, int h, const char* title) {
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        belvarApp().ensureStarted();
        host = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), wxSize(w + 40, h + 40));
        host->Show();
        ctl = new CBelvarCtrl();
        ctl->initNew();
        ASSERT_EQ(ctl->createWindow(host, varnik::com::Rect{0, 0, w, h}), varnik::com::S_OK);
        varnik::ui::pumpWx(5);
        ASSERT_TRUE(ctl->m_Surface) << "no OpenGL visual";
        ctl->engine().m_Settings.fon_color = 0xFFFFFF;
        ctl->SetClearColor(0xFFFFFF);
    }
    void TearDown() override {
        if (ctl) {
            ctl->close();
            ctl->release();
        }
        if (host) host->Destroy();
        varnik::ui::pumpWx(2);
    }
    varnik::com::HRESULT put(varnik::com::DispId id, varnik::com::Variant v) {
        return ctl->invoke(id, varnik::com::DISPATCH_PROPERTYPUT, {&v, 1}, nullptr);
    }
};
