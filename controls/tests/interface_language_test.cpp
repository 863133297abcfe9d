// The suite's windows with the interface language set to en-US and to es-ES:
// every text a window holds is read through the toolkit (wx window tree,
// GTK's widgets for the native dialogs, the oscilloscope screen's own texts
// through its dispatch interface) and none may hold a Cyrillic letter,
// except the texts the host gave. The language is chosen as a user chooses
// it, through the settings value the path library answers kpQueryLanguage
// from. Each window is also saved as a picture (VARNIK_SCREENSHOT_DIR, else
// the working directory) for a person to look at.
#include "holmarui/FolderDialog.h"
#include "varnik/com/module.h"
#include "varnik/os/settings.h"
#include "varnik/os/text.h"
#include "varnik/ui/container.h"
#include "varnik/ui/olectl.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace varnik::com;
using varnik::ui::ControlHost;

// GTK's own dialogs (the folder picker, message boxes) are no wx windows with
// children: their texts are read from GTK, which wx already loads.
extern "C" {
struct GList {
    void* data;
    GList* next;
    GList* prev;
};
GList* gtk_window_list_toplevels();
void g_list_free(GList* list);
unsigned long gtk_dialog_get_type();
unsigned long gtk_window_get_type();
unsigned long gtk_container_get_type();
unsigned long gtk_label_get_type();
unsigned long gtk_button_get_type();
unsigned long gtk_file_chooser_get_type();
int g_type_check_instance_is_a(void* instance, unsigned long type);
int gtk_widget_get_visible(void* widget);
int gtk_widget_get_mapped(void* widget);
void gtk_dialog_response(void* dialog, int response);
const char* gtk_window_get_title(void* window);
const char* gtk_label_get_text(void* label);
const char* gtk_button_get_label(void* button);
void gtk_container_forall(void* container, void (*callback)(void* widget, void* data), void* data);
int gtk_file_chooser_set_current_folder(void* chooser, const char* folder);
void* gdk_get_default_root_window();
int gdk_window_get_width(void* window);
int gdk_window_get_height(void* window);
void* gdk_pixbuf_get_from_window(void* window, int x, int y, int width, int height);
int gdk_pixbuf_save(void* pixbuf, const char* file, const char* type, void** error, ...);
void g_object_unref(void* object);
}

namespace {

constexpr int kGtkResponseOk = -5;
constexpr int kGtkResponseCancel = -6;
constexpr int kGtkResponseAccept = -3;

struct Shown {
    std::string where;
    std::string text;
};

bool hasCyrillic(const std::string& utf8) {
    for (char16_t c : varnik::os::utf8ToUtf16(utf8))
        if (c >= 0x0400 && c <= 0x052F) return true;
    return false;
}

std::string utf8(const wxString& s) {
    return s.utf8_string();
}

void collectWx(wxWindow* w, const std::string& where, std::vector<Shown>& out) {
    const std::string here = where + "/" + utf8(w->GetClassInfo()->GetClassName());
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(w))
        out.push_back({here + " title", utf8(top->GetTitle())});
    out.push_back({here + " label", utf8(w->GetLabel())});
    if (auto* text = dynamic_cast<wxTextCtrl*>(w)) out.push_back({here + " value", utf8(text->GetValue())});
    if (w->GetToolTip()) out.push_back({here + " tooltip", utf8(w->GetToolTipText())});
    if (auto* frame = dynamic_cast<wxFrame*>(w); frame && frame->GetMenuBar()) {
        wxMenuBar* bar = frame->GetMenuBar();
        std::function<void(wxMenu*, const std::string&)> menu = [&](wxMenu* m, const std::string& at) {
            for (wxMenuItem* item : m->GetMenuItems()) {
                out.push_back({at + " item", utf8(item->GetItemLabelText())});
                if (item->GetSubMenu()) menu(item->GetSubMenu(), at + "/" + utf8(item->GetItemLabelText()));
            }
        };
        for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
            out.push_back({here + " menu", utf8(bar->GetMenuLabelText(i))});
            menu(bar->GetMenu(i), here + "/" + utf8(bar->GetMenuLabelText(i)));
        }
    }
    for (wxWindow* child : w->GetChildren())
        collectWx(child, here, out);
}

struct GtkWalk {
    std::string where;
    std::vector<Shown>* out;
};

void collectGtk(void* widget, void* data) {
    auto* walk = static_cast<GtkWalk*>(data);
    auto add = [&](const char* kind, const char* text) {
        if (text) walk->out->push_back({walk->where + " " + kind, text});
    };
    if (g_type_check_instance_is_a(widget, gtk_window_get_type())) add("title", gtk_window_get_title(widget));
    if (g_type_check_instance_is_a(widget, gtk_label_get_type()) && gtk_widget_get_mapped(widget))
        add("label", gtk_label_get_text(widget));
    if (g_type_check_instance_is_a(widget, gtk_button_get_type()) && gtk_widget_get_mapped(widget))
        add("button", gtk_button_get_label(widget));
    if (g_type_check_instance_is_a(widget, gtk_container_get_type()))
        gtk_container_forall(widget, collectGtk, data);
}

// A visible GTK dialog of GTK's own (a file chooser or a message box).
void* nativeDialog() {
    void* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* i = all; i; i = i->next)
        if (g_type_check_instance_is_a(i->data, gtk_dialog_get_type()) && gtk_widget_get_visible(i->data))
            found = i->data;
    g_list_free(all);
    return found;
}

wxDialog* modalWxDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShown()) return d;
    return nullptr;
}

// The screen as the X server holds it, cut to a rectangle (empty: all of it).
void savePicture(const std::string& name, const wxRect& rect) {
    const char* dir = std::getenv("VARNIK_SCREENSHOT_DIR");
    const std::filesystem::path file = std::filesystem::path(dir ? dir : ".") / (name + ".png");
    void* root = gdk_get_default_root_window();
    int w = rect.IsEmpty() ? gdk_window_get_width(root) : rect.width;
    int h = rect.IsEmpty() ? gdk_window_get_height(root) : rect.height;
    void* pixbuf =
        gdk_pixbuf_get_from_window(root, rect.IsEmpty() ? 0 : rect.x, rect.IsEmpty() ? 0 : rect.y, w, h);
    if (!pixbuf) return;
    gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
}

// Waits on the running modal loops for the windows of one step after the
// other: each step sees its window, takes what it needs and closes it. A
// step that never sees its window fails the test and ends every dialog, so
// a modal call never hangs the run.
class WindowSteps : public wxTimer {
public:
    struct Window {
        wxDialog* wx = nullptr; // a dialog of ours
        void* gtk = nullptr;    // a native GTK dialog (wx may wrap it)
    };
    using Step = std::function<void(const Window&)>;

    explicit WindowSteps(std::vector<Step> steps) : steps_(std::move(steps)) { Start(100); }
    ~WindowSteps() override { Stop(); }
    bool done() const { return next_ == steps_.size(); }

    void Notify() override {
        if (done()) return;
        Window w;
        w.wx = modalWxDialog();
        w.gtk = nativeDialog();
        if (w.gtk && w.wx && w.wx->GetHandle() != w.gtk) w.wx = nullptr; // the native one is on top
        if (!w.wx && !w.gtk) {
            if (++idle_ > 100) giveUp("no window came up for step " + std::to_string(next_));
            return;
        }
        idle_ = 0;
        if (++settle_ < 10) return; // let it map and paint
        settle_ = 0;
        steps_[next_++](w);
    }

    static void close(const Window& w, int wxResult, int gtkResponse) {
        if (w.gtk)
            gtk_dialog_response(w.gtk, gtkResponse);
        else if (w.wx)
            w.wx->EndModal(wxResult);
    }

private:
    void giveUp(const std::string& why) {
        ADD_FAILURE() << why;
        next_ = steps_.size();
        if (wxDialog* d = modalWxDialog()) d->EndModal(wxID_CANCEL);
        if (void* g = nativeDialog()) gtk_dialog_response(g, kGtkResponseCancel);
    }
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int idle_ = 0, settle_ = 0;
};

std::vector<Shown> textsOf(const WindowSteps::Window& w, const std::string& name) {
    std::vector<Shown> out;
    if (w.wx) collectWx(w.wx, name, out);
    if (w.gtk) {
        GtkWalk walk{name + " (GTK)", &out};
        collectGtk(w.gtk, &walk);
    }
    return out;
}

wxRect screenRect(const WindowSteps::Window& w) {
    return w.wx ? w.wx->GetScreenRect() : wxRect();
}

class InterfaceLanguage : public ::testing::TestWithParam<const char*> {
protected:
    std::set<std::string> fromHost; // texts the host gave: they may be Russian
    std::vector<Shown> seen;
    wxFrame* frame = nullptr;

    void SetUp() override {
        // The helpers pick the language once per process: ctest runs every
        // case in a process of its own.
        static std::string chosen;
        if (!chosen.empty() && chosen != GetParam())
            GTEST_SKIP() << "the language is chosen once per process; run one case at a time (ctest does)";
        chosen = GetParam();
        ASSERT_TRUE(varnik::os::settings::setString(varnik::os::Root::Machine, varnik::os::kProductKey,
                                                    "Language", GetParam()));
        ASSERT_TRUE(varnik::ui::startWxForTests()) << "needs a display (xvfb-run)";
        setenv("VARNIK_SHOW_DIALOGS", "1", 1);
        frame = new wxFrame(nullptr, wxID_ANY, "host", wxPoint(0, 0), wxSize(640, 520));
        fromHost.insert("host");
        frame->Show();
        varnik::ui::pumpWx();
    }
    void TearDown() override {
        if (frame) frame->Destroy();
        varnik::ui::pumpWx();
    }

    std::string picture(const std::string& window) const { return window + "-" + GetParam(); }

    void look(const WindowSteps::Window& w, const std::string& name) {
        for (auto& s : textsOf(w, name))
            seen.push_back(s);
        savePicture(picture(name), screenRect(w));
    }

    // Every text but the host's is free of Cyrillic; and the window held some.
    void expectNoRussian(const std::string& name) {
        int texts = 0;
        for (const auto& s : seen) {
            const bool ours =
                s.where.compare(0, name.size(), name) == 0 &&
                (s.where.size() == name.size() || s.where[name.size()] == ' ' || s.where[name.size()] == '/');
            if (!ours || s.text.empty()) continue;
            ++texts;
            std::printf("%s: %s\n", s.where.c_str(), s.text.c_str());
            if (fromHost.count(s.text)) continue;
            EXPECT_FALSE(hasCyrillic(s.text)) << s.where << ": \"" << s.text << "\" is shown in Russian";
        }
        EXPECT_GT(texts, 0) << name << ": no text was read from the window";
    }

    // The window shows `text` (the language's own wording of a control's text).
    void expectShown(const std::string& name, const std::string& text) {
        bool found = false;
        for (const auto& s : seen)
            found = found || (s.where.compare(0, name.size(), name) == 0 && s.text == text);
        EXPECT_TRUE(found) << name << " does not show \"" << text << "\"";
    }
    bool spanish() const { return std::string(GetParam()) == "es-ES"; }

    static void registerLibrary(const char* name) {
        const std::string lib = std::string(std::getenv("VARNIK_LIB")) + "/" + name;
        void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
    }

    void host(const char* library, const char* progId, std::unique_ptr<ControlHost>& out, const Rect& where) {
        registerLibrary(library);
        ASSERT_EQ(ControlHost::create(progId, frame, where, nullptr, out), S_OK) << progId;
        varnik::ui::pumpWx();
    }

    static COleControl* controlOf(ControlHost& h) {
        void* p = nullptr;
        EXPECT_EQ(h.dispatch()->queryInterface(IID_COleControl, &p), S_OK);
        return static_cast<COleControl*>(p);
    }

    // The host's property frame for a control: each page the control names,
    // created through its class factory, shown as its dialog template with
    // the page's caption.
    void showPropertyPages(ControlHost& h, const std::string& name) {
        COleControl* ctl = controlOf(h);
        ASSERT_NE(ctl, nullptr);
        const std::vector<Guid> pages = ctl->GetPropPageIDs();
        ASSERT_FALSE(pages.empty());
        for (const Guid& id : pages) {
            RegisteredClass reg;
            ASSERT_EQ(findRegisteredClass(id.toString(), reg), S_OK);
            HRESULT hr = S_OK;
            DllGetClassObjectFn get = varnik::ui::loadClassLibrary(reg.library, hr);
            ASSERT_NE(get, nullptr);
            IClassFactory* factory = nullptr;
            ASSERT_EQ(get(&id, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
            void* p = nullptr;
            ASSERT_EQ(factory->createInstance(nullptr, IID_COlePropertyPage, &p), S_OK);
            factory->release();
            auto* page = static_cast<COlePropertyPage*>(p);
            const DialogTemplate* t = ctl->module().resources.dialog(page->templateId());
            ASSERT_NE(t, nullptr);
            DialogTemplate shown = *t;
            shown.caption = page->caption();
            CDialog dialog(shown, frame);
            WindowSteps steps({[&](const WindowSteps::Window& w) {
                look(w, name);
                WindowSteps::close(w, wxID_OK, kGtkResponseOk);
            }});
            dialog.DoModal();
            EXPECT_TRUE(steps.done());
            page->release();
        }
        ctl->release();
        expectNoRussian(name);
    }

    void showAboutBox(ControlHost& h, const std::string& name) {
        WindowSteps steps({[&](const WindowSteps::Window& w) {
            look(w, name);
            WindowSteps::close(w, wxID_OK, kGtkResponseOk);
        }});
        Variant r;
        EXPECT_EQ(h.invoke(DISPID_ABOUTBOX, DISPATCH_METHOD, {}, &r), S_OK);
        EXPECT_TRUE(steps.done());
        expectNoRussian(name);
    }
};

TEST_P(InterfaceLanguage, IndicatorPropertyPageAndAboutBox) {
    std::unique_ptr<ControlHost> indicator;
    host("libTressik.so", "TRESSIK.TressikCtrl.1", indicator, Rect{10, 10, 250, 50});
    showPropertyPages(*indicator, "indicator-page");
    showAboutBox(*indicator, "indicator-about");
    // The control's own texts in the language, not in English whatever it is.
    expectShown("indicator-page", "General");
    expectShown("indicator-about", spanish() ? "Acerca de Tressik Control" : "About Tressik Control");
    expectShown("indicator-about",
                spanish() ? "Tressik Control, versión 1.0" : "Tressik Control, version 1.0");
    expectShown("indicator-about", spanish() ? "Indicador digital del conjunto Varnik"
                                             : "Digital indicator of the Varnik suite");
}

TEST_P(InterfaceLanguage, ButtonPropertyPageAndAboutBox) {
    std::unique_ptr<ControlHost> button;
    host("libPalvin.so", "PALVIN.PalvinCtrl.1", button, Rect{10, 10, 200, 50});
    ASSERT_EQ(button->put(DISPID_CAPTION, Variant(u"Пуск")), S_OK);
    fromHost.insert("Пуск");
    showPropertyPages(*button, "button-page");
    showAboutBox(*button, "button-about");
    expectShown("button-about", spanish() ? "Botón del conjunto Varnik" : "Button of the Varnik suite");
}

TEST_P(InterfaceLanguage, OscilloscopeScreen) {
    std::unique_ptr<ControlHost> screen;
    host("libOrvenna.so", "ORVENNA.OrvennaCtrl.1", screen, Rect{0, 0, 600, 480});
    auto call = [&](DispId id, std::vector<Variant> args) {
        Variant r;
        EXPECT_EQ(screen->invoke(id, DISPATCH_METHOD, args, &r), S_OK) << id;
        return r;
    };
    ASSERT_EQ(screen->put(47, Variant(int16_t(2))), S_OK);   // ChannelCount
    ASSERT_EQ(screen->put(33, Variant(int16_t(2))), S_OK);   // NumFields
    ASSERT_EQ(screen->put(46, Variant(int32_t(200))), S_OK); // NumPoints
    std::vector<double> sweep(200);
    for (std::size_t i = 0; i < sweep.size(); ++i)
        sweep[i] = 0.5 + 0.3 * static_cast<double>(i % 50) / 50.0;
    call(53, {Variant(int32_t(0)), Variant(static_cast<const void*>(sweep.data()))});
    call(54, {Variant(int32_t(1)), Variant(u"B")});
    call(64, {Variant(int32_t(0)), Variant(uint8_t(1))});
    call(65, {Variant(int32_t(0)), Variant(u"Развертка 1 мс")});
    fromHost.insert("Развертка 1 мс");
    varnik::ui::pumpWx(20);
    // The screen's own texts: what it draws as labels and fields.
    for (int i = 0; i < 2; ++i) {
        seen.push_back({"screen label " + std::to_string(i),
                        varnik::os::utf16ToUtf8(call(69, {Variant(int32_t(i))}).asText())});
        seen.push_back({"screen field " + std::to_string(i),
                        varnik::os::utf16ToUtf8(call(75, {Variant(int32_t(i))}).asText())});
    }
    collectWx(frame, "screen", seen);
    frame->Raise();
    varnik::ui::pumpWx(20);
    savePicture(picture("screen"), frame->GetScreenRect());
    expectNoRussian("screen");
    showAboutBox(*screen, "screen-about");
}

TEST_P(InterfaceLanguage, FolderDialogAndItsRefusal) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("varnik-folders-" + std::to_string(getpid()));
    fs::create_directories(root / "signal");
    fs::create_directories(root.parent_path());
    // Message boxes show only in an interactive run; this one is driven.
    unsetenv("VARNIK_NONINTERACTIVE");
    const std::u16string title = u"Папка сигналов";
    fromHost.insert(varnik::os::utf16ToUtf8(title));
    std::string refusal;
    WindowSteps steps({
        [&](const WindowSteps::Window& w) {
            look(w, "folder");
            // Go above the root and choose there: the dialog refuses it.
            gtk_file_chooser_set_current_folder(w.gtk, root.parent_path().c_str());
        },
        [&](const WindowSteps::Window& w) { WindowSteps::close(w, wxID_OK, kGtkResponseAccept); },
        [&](const WindowSteps::Window& w) {
            look(w, "folder-refusal");
            for (const auto& s : textsOf(w, "refusal"))
                if (s.where.find("label") != std::string::npos && !s.text.empty()) refusal += s.text + "|";
            WindowSteps::close(w, wxID_OK, kGtkResponseOk);
        },
        [&](const WindowSteps::Window& w) { WindowSteps::close(w, wxID_CANCEL, kGtkResponseCancel); },
    });
    CFolderDialog dialog(title.c_str(), (root / "signal").u16string().c_str(), root.u16string().c_str(),
                         frame);
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_TRUE(steps.done());
    setenv("VARNIK_NONINTERACTIVE", "1", 1);
    fs::remove_all(root);
    expectNoRussian("folder");
    expectNoRussian("folder-refusal");
    const std::string wanted = std::string(GetParam()) == "es-ES"
                                   ? "La carpeta seleccionada está fuera de la carpeta raíz"
                                   : "The selected folder lies outside the root folder";
    EXPECT_NE(refusal.find(wanted), std::string::npos) << "the refusal reads: " << refusal;
}

INSTANTIATE_TEST_SUITE_P(Languages, InterfaceLanguage, ::testing::Values("en-US", "es-ES"),
                         [](const auto& info) { return std::string(info.param).replace(2, 1, "_"); });

} // namespace
