// The graph control's pictures for hosts, in a window under a display:
// picture files by their extension, the raw picture (header and bits) that
// GetBelvarBitmapInfo and CopyBelvarBitmapData hand out, the EMF and WMF
// saves, DrawPicture into a registered device context, and saves that fail
// while writing or renaming, which keep the old file.
#include "belvar_window_fixture.h"

#include "holmar/holmar.h"
#include "metafile/Metafile.h"
#include "varnik/ui/dcregistry.h"
#include "varnik/ui/test_app.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace varnik::com;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t u32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

// What a command prints on standard output; empty when it cannot run.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

bool have(const char* tool) {
    return !run(std::string("command -v ") + tool + " 2>/dev/null").empty();
}

// Writes past `bytes` fail in this process (EFBIG, the signal ignored)
// while the object lives: a disk that is full, for root as for anyone.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

class Pictures : public BelvarWindow {
protected:
    static constexpr int kW = 400, kH = 300;
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("belvar_pictures_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        openWindow(kW, kH, "belvar pictures");
        if (HasFatalFailure()) return;
        // A curve across the grid.
        ASSERT_EQ(put(7, Variant(int32_t(100))), S_OK);
        std::vector<float> y(100);
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] = float(i % 50);
        Variant a(static_cast<const void*>(y.data()));
        ASSERT_EQ(ctl->invoke(28, DISPATCH_METHOD, {&a, 1}, nullptr), S_OK);
        settle();
    }
    // The first frame after new data may still lay the axes out (the label
    // widths): render until two pictures in a row agree, so every picture
    // the test compares is of the same state.
    void settle() {
        BelvarDib last = render();
        for (int i = 0; i < 5; ++i) {
            BelvarDib next = render();
            if (next.bits == last.bits) return;
            last = std::move(next);
        }
        FAIL() << "the picture does not settle";
    }
    void TearDown() override {
        BelvarWindow::TearDown();
        fs::remove_all(dir);
    }
    int32_t callInt(DispId id, std::vector<Variant> args) {
        Variant r;
        EXPECT_EQ(ctl->invoke(id, DISPATCH_METHOD, args, &r), S_OK);
        return int32_t(r.asInt());
    }
    BelvarDib render() {
        BelvarDib dib;
        EXPECT_TRUE(ctl->RenderToDib(CRect(), dib));
        return dib;
    }
    // Pixel (x, y from the top) of a picture as COLORREF.
    static uint32_t at(const BelvarDib& d, int x, int y) {
        const uint8_t* p =
            d.bits.data() +
            std::size_t(d.header.height - 1 - y) * varnik::metafile::dibStride(d.header.width) +
            std::size_t(x) * 3;
        return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
    }
    static uint32_t at(const wxImage& i, int x, int y) {
        return uint32_t(i.GetRed(x, y)) | uint32_t(i.GetGreen(x, y)) << 8 | uint32_t(i.GetBlue(x, y)) << 16;
    }
    // The files in the test's folder other than the ones named.
    std::vector<std::string> strays(std::initializer_list<fs::path> known) const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            bool listed = false;
            for (const fs::path& k : known)
                listed = listed || e.path() == k || fs::path(k).parent_path() == e.path();
            if (!listed && !e.is_directory()) out.push_back(e.path().string());
        }
        return out;
    }
    // A control without a window: nothing can be rendered.
    CBelvarCtrl* windowless() {
        auto* c = new CBelvarCtrl();
        c->initNew();
        return c;
    }
};

} // namespace

TEST_F(Pictures, PictureFilesByTheirExtension) {
    const BelvarDib dib = render();
    struct Case {
        const char* name;
        wxBitmapType type;
        const char* identified; // ImageMagick's name of the format, or null
    } const cases[] = {
        {"nested/folders/grid.png", wxBITMAP_TYPE_PNG, "PNG"},
        {"grid.BMP", wxBITMAP_TYPE_BMP, "BMP3"},
        {"grid.tif", wxBITMAP_TYPE_TIFF, nullptr},
        {"grid.jpeg", wxBITMAP_TYPE_JPEG, "JPEG"},
    };
    const bool identify = have("identify");
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        ASSERT_EQ(callInt(67, {Variant(path.u16string())}), 0) << c.name;
        if (c.type == wxBITMAP_TYPE_JPEG) continue; // lossy: its pixels differ
        wxImage read;
        ASSERT_TRUE(read.LoadFile(path.string(), c.type)) << c.name;
        EXPECT_EQ(read.GetWidth(), kW) << c.name;
        EXPECT_EQ(read.GetHeight(), kH) << c.name;
        // The lossless formats hold the rendering's pixels, top row first.
        for (const auto& [x, y] : {std::pair{2, 2}, {kW / 2, kH / 2}, {kW - 3, kH - 3}, {kW / 3, 10}})
            EXPECT_EQ(at(read, x, y), at(dib, x, y)) << c.name << " at " << x << "," << y;
        if (c.identified && identify) {
            const std::string seen = run("identify -format '%m %w %h' '" + path.string() + "' 2>&1");
            EXPECT_EQ(seen, std::string(c.identified) + " 400 300") << c.name;
        }
    }
    // A second save replaces the first.
    ASSERT_EQ(ctl->SaveGridToFile((dir / "grid.BMP").u16string()), 0);
    EXPECT_TRUE(
        strays({dir / "nested/folders/grid.png", dir / "grid.BMP", dir / "grid.tif", dir / "grid.jpeg"})
            .empty());
}

TEST_F(Pictures, NamesOfNoPictureKindAreRefusedAndWriteNothing) {
    // Extensions of other picture kinds, of no picture, and none at all:
    // the bad-name code, and no file, folder or temporary file made.
    for (const char* name : {"x.gif", "grid.dat", "a.b/grid", "plain", "sub/x.webp", "dot."}) {
        const fs::path path = dir / name;
        EXPECT_EQ(callInt(67, {Variant(path.u16string())}), kfErrBadCharacter) << name;
        EXPECT_FALSE(fs::exists(path)) << name;
    }
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written for a refused name";
}

TEST_F(Pictures, RawPictureIsTheRendering) {
    const BelvarDib dib = render();
    ASSERT_EQ(dib.header.sizeImage, uint32_t(kW * kH * 3));
    // The header's address arrives whole in a pointer-sized slot.
    void* slot = reinterpret_cast<void*>(~uintptr_t(0));
    ASSERT_EQ(callInt(128, {Variant(static_cast<void*>(&slot))}), 0);
    ASSERT_EQ(slot, static_cast<const void*>(&ctl->Pictures().Info()));
    const auto* info = static_cast<const BelvarDibHeader*>(slot);
    EXPECT_EQ(info->size, 40u);
    EXPECT_EQ(info->width, kW);
    EXPECT_EQ(info->height, kH);
    EXPECT_EQ(info->planes, 1);
    EXPECT_EQ(info->bitCount, 24);
    EXPECT_EQ(info->sizeImage, dib.header.sizeImage);
    EXPECT_EQ(callInt(128, {Variant(static_cast<void*>(nullptr))}), -1);

    const int32_t image = int32_t(dib.header.sizeImage);
    std::vector<uint8_t> buffer(std::size_t(image) + 16, 0xAB);
    struct Case {
        const char* what;
        void* data;
        int32_t size;
        int32_t result;
    } const cases[] = {
        {"no room", buffer.data(), 0, -2},           {"a byte short", buffer.data(), image - 1, -2},
        {"a negative size", buffer.data(), -1, -2},  {"no buffer", nullptr, image, -4},
        {"the image size", buffer.data(), image, 0}, {"more than enough", buffer.data(), image + 16, 0},
    };
    for (const Case& c : cases) {
        std::fill(buffer.begin(), buffer.end(), 0xAB);
        EXPECT_EQ(callInt(129, {Variant(c.data), Variant(c.size)}), c.result) << c.what;
        if (c.result != 0) continue;
        EXPECT_EQ(0, std::memcmp(buffer.data(), dib.bits.data(), dib.bits.size())) << c.what;
        EXPECT_EQ(buffer[std::size_t(image)], 0xAB) << c.what << ": written past the image";
    }

    // Without a picture both say so.
    CBelvarCtrl* none = windowless();
    const BelvarDibHeader* header = nullptr;
    EXPECT_EQ(none->GetBelvarBitmapInfo(&header), -1);
    EXPECT_EQ(header, nullptr);
    EXPECT_EQ(none->CopyBelvarBitmapData(buffer.data(), image), -1);
    none->release();
}

TEST_F(Pictures, MetafilesByTheLastThreeCharacters) {
    const BelvarDib dib = render();
    const std::size_t image = dib.bits.size();
    int px = 0, py = 0, mx = 0, my = 0;
    wxDisplaySize(&px, &py);
    wxDisplaySizeMM(&mx, &my);
    const varnik::metafile::Frame frame = varnik::metafile::frameOf(kW, kH, {px, py, mx, my});
    enum Kind { Emf, Wmf, None };
    struct Case {
        const char* name;
        Kind kind;
    } const cases[] = {
        {"graph.emf", Emf},  {"graph.EMF", Emf},      {"graph.Wmf", Wmf}, {"graphemf", Emf},
        {"graph.bmp", None}, {"graph.emf.bak", None}, {"mf", None},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        EXPECT_EQ(callInt(130, {Variant(path.u16string())}), c.kind == None ? -1 : 0) << c.name;
        if (c.kind == None) {
            EXPECT_FALSE(fs::exists(path)) << c.name;
            continue;
        }
        const std::vector<uint8_t> f = readAll(path);
        if (c.kind == Emf) {
            ASSERT_GT(f.size(), 124 + 120 + image) << c.name;
            EXPECT_EQ(u32(f, 0), 1u) << c.name;
            EXPECT_EQ(u32(f, 32), uint32_t(frame.right)) << c.name;
            EXPECT_EQ(u32(f, 36), uint32_t(frame.bottom)) << c.name;
            EXPECT_EQ(u32(f, 48), f.size()) << c.name;
            const char16_t* belvar = u"BELVAR";
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(f[108 + 2 * i], uint8_t(belvar[i])) << c.name;
            EXPECT_EQ(0, std::memcmp(f.data() + 124 + 120, dib.bits.data(), image)) << c.name;
        } else {
            ASSERT_GT(f.size(), image) << c.name;
            EXPECT_EQ(u32(f, 0), 0x9AC6CDD7u) << c.name;
            EXPECT_EQ(0, std::memcmp(f.data() + f.size() - 6 - image, dib.bits.data(), image)) << c.name;
        }
    }
    // An empty name is no metafile name; a save over an old file replaces it.
    EXPECT_EQ(ctl->SaveBelvarToMetaFile(u""), -1);
    { std::ofstream(dir / "old.emf") << "old"; }
    ASSERT_EQ(ctl->SaveBelvarToMetaFile((dir / "old.emf").u16string()), 0);
    EXPECT_EQ(u32(readAll(dir / "old.emf"), 40), 0x464D4520u);

    // An outside reader parses the control's EMF: one image of its size.
    if (have("emf2svg-conv")) {
        const fs::path svg = dir / "graph.svg";
        run("emf2svg-conv -i '" + (dir / "graph.emf").string() + "' -o '" + svg.string() + "' 2>&1");
        const std::vector<uint8_t> text = readAll(svg);
        const std::string s(text.begin(), text.end());
        EXPECT_NE(s.find("<image width=\"400.0000\" height=\"300.0000\""), std::string::npos)
            << s.substr(0, 400);
    }

    // Without a picture nothing is written.
    CBelvarCtrl* none = windowless();
    EXPECT_EQ(none->SaveBelvarToMetaFile((dir / "none.emf").u16string()), -1);
    EXPECT_FALSE(fs::exists(dir / "none.emf"));
    none->release();
}

TEST_F(Pictures, FailedSavesKeepTheOldFile) {
    struct Case {
        const char* what;
        bool metafile; // SaveBelvarToMetaFile, else SaveGridToFile
        const char* name;
        bool fullDisk;     // writes fail past a few hundred bytes
        bool blockedByDir; // the target is a folder, which a rename cannot replace
        int32_t result;
    } const cases[] = {
        {"picture, disk full", false, "old.png", true, false, kfErrWrite},
        {"EMF, disk full", true, "old.emf", true, false, kfErrWrite},
        {"WMF, disk full", true, "old.wmf", true, false, kfErrWrite},
        {"picture, rename refused", false, "taken.png", false, true, kfErrWrite},
        {"EMF, rename refused", true, "taken.emf", false, true, kfErrWrite},
    };
    for (const Case& c : cases) {
        const fs::path target = dir / c.name;
        if (c.blockedByDir) {
            fs::create_directories(target / "inside");
        } else {
            std::ofstream(target) << "the old contents";
        }
        int32_t result = 0;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (c.fullDisk) limit = std::make_unique<FileSizeLimit>(256);
            result = c.metafile ? ctl->SaveBelvarToMetaFile(target.u16string())
                                : ctl->SaveGridToFile(target.u16string());
        }
        EXPECT_EQ(result, c.result) << c.what;
        if (c.blockedByDir) {
            EXPECT_TRUE(fs::is_directory(target / "inside")) << c.what;
        } else {
            const std::vector<uint8_t> kept = readAll(target);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old contents") << c.what;
        }
        EXPECT_EQ(strays({dir / "old.png", dir / "old.emf", dir / "old.wmf", dir / "taken.png" / "inside",
                          dir / "taken.emf" / "inside"}),
                  std::vector<std::string>{})
            << c.what << ": a temporary file stayed";
    }
    EXPECT_EQ(ctl->SaveGridToFile(u""), kfErrEmptyString);
}

// A picture saved over a file keeps that file's permissions, and over a
// symbolic link replaces the file the link names.
TEST_F(Pictures, ReplacedPicturesKeepModeAndLink) {
    const fs::path png = dir / "kept.png", emf = dir / "kept.emf", real = dir / "real.png",
                   link = dir / "link.png";
    for (const fs::path& p : {png, emf, real})
        std::ofstream(p) << "the old contents";
    fs::permissions(png, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(emf, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real.filename(), link);
    ASSERT_EQ(ctl->SaveGridToFile(png.u16string()), 0);
    ASSERT_EQ(ctl->SaveBelvarToMetaFile(emf.u16string()), 0);
    ASSERT_EQ(ctl->SaveGridToFile(link.u16string()), 0);
    EXPECT_EQ(fs::status(png).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(emf).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_GT(fs::file_size(real), 100u) << "the named file holds the picture";
}

TEST_F(Pictures, DrawPictureStretchesIntoARegisteredDc) {
    // A background apart from the grid's white, so probes fall on both.
    ctl->engine().m_Settings.fon_color = 0x80FFFF;
    ctl->SetClearColor(0x80FFFF);
    settle();
    const BelvarDib dib = render();
    constexpr int kDcW = 500, kDcH = 420, kX = 30, kY = 20, kDw = 440, kDh = 390;
    constexpr uint32_t kPaper = 0x8040C0; // COLORREF: not in the picture
    wxBitmap bitmap(kDcW, kDcH, 24);
    wxMemoryDC dc(bitmap);
    const auto clear = [&] {
        dc.SetBackground(wxBrush(wxColour(0xC0, 0x40, 0x80)));
        dc.Clear();
    };
    const auto picture = [&] {
        dc.SelectObject(wxNullBitmap);
        wxImage i = bitmap.ConvertToImage();
        dc.SelectObject(bitmap);
        return i;
    };
    const varnik::ui::DcHandle handle = varnik::ui::registerDc(dc);

    // Not drawn: an unregistered handle, no handle, no size.
    clear();
    const varnik::ui::DcHandle gone = varnik::ui::registerDc(dc);
    varnik::ui::unregisterDc(gone);
    const std::pair<varnik::ui::DcHandle, std::array<int32_t, 2>> refused[] = {
        {gone, {kDw, kDh}}, {0, {kDw, kDh}}, {handle, {0, kDh}}, {handle, {kDw, -5}}};
    for (const auto& [h, size] : refused) {
        Variant args[] = {Variant(reinterpret_cast<void*>(h)), Variant(int32_t(kX)), Variant(int32_t(kY)),
                          Variant(size[0]), Variant(size[1])};
        ASSERT_EQ(ctl->invoke(57, DISPATCH_METHOD, args, nullptr), S_OK);
    }
    CBelvarCtrl* none = windowless();
    none->DrawPicture(handle, kX, kY, kDw, kDh);
    none->release();
    {
        const wxImage untouched = picture();
        int changed = 0;
        for (int y = 0; y < kDcH; y += 7)
            for (int x = 0; x < kDcW; x += 7)
                changed += at(untouched, x, y) != kPaper;
        EXPECT_EQ(changed, 0);
    }

    // Drawn: the picture stretched over the rectangle, the paper around it.
    Variant args[] = {Variant(reinterpret_cast<void*>(handle)), Variant(int32_t(kX)), Variant(int32_t(kY)),
                      Variant(int32_t(kDw)), Variant(int32_t(kDh))};
    ASSERT_EQ(ctl->invoke(57, DISPATCH_METHOD, args, nullptr), S_OK);
    EXPECT_FALSE(varnik::ui::isDcPrinting(handle)) << "the printing mark stays after the drawing";
    const wxImage drawn = picture();
    for (const auto& [x, y] : {std::pair{kX - 2, kY + 5},
                               {kX + 5, kY - 2},
                               {kX + kDw + 1, kY + kDh / 2},
                               {kX + kDw / 2, kY + kDh + 1}})
        EXPECT_EQ(at(drawn, x, y), kPaper) << "outside at " << x << "," << y;
    // Probes where the picture is the same colour around the source point,
    // so a reader's rounding of the scale does not matter.
    int probes = 0, inked = 0, wrong = 0;
    for (int ty = kY + 2; ty < kY + kDh - 2; ty += 9)
        for (int tx = kX + 2; tx < kX + kDw - 2; tx += 9) {
            const int sx = (tx - kX) * kW / kDw, sy = (ty - kY) * kH / kDh;
            if (sx < 2 || sy < 2 || sx >= kW - 2 || sy >= kH - 2) continue;
            const uint32_t colour = at(dib, sx, sy);
            bool uniform = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    uniform = uniform && at(dib, sx + dx, sy + dy) == colour;
            if (!uniform) continue;
            ++probes;
            inked += colour != 0xFFFFFF;
            wrong += at(drawn, tx, ty) != colour;
        }
    EXPECT_GT(probes, 500);
    EXPECT_GT(inked, 50) << "too few probes off the white grid";
    EXPECT_EQ(wrong, 0) << "of " << probes << " probes";
    // A DC the host marked as printing stays marked.
    ASSERT_TRUE(varnik::ui::setDcPrinting(handle, true));
    ctl->DrawPicture(handle, kX, kY, kDw, kDh);
    EXPECT_TRUE(varnik::ui::isDcPrinting(handle));
    varnik::ui::unregisterDc(handle);
}
