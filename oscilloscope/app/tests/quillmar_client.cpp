// quillmar-client: a client of the oscilloscope's automation mode for the
// tests, a process of its own on the exchange block. It creates the block
// (8 bytes of parameter, 200000 of results, as quillmar declares), registers
// a window the server can ping, prints "ready NAME", and then follows
// commands on standard input, one a line:
//   f64 N V | f32 N V | i32 N V   a parameter N of that kind
//   txt N TEXT                     a text parameter
//   show 1 | show 0                shows or hides the server's window
//   quit                           ends (so does the end of the input)
// Each parameter answers "sent N CODE". Each result arrives as
//   result N KIND count C: v0 v1 ...      (16 values or fewer)
//   result N KIND count C: halves MIN1 MAX1 MIN2 MAX2   (more: the extremes of
//                                                        each half)
//   quillmar-client NAME
// Exits 1, saying why, when the block cannot be created.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/frame.h>

#include "unit2/unit2_block.h"
#include "varnik/os/postoffice.h"
#include "varnik/os/text.h"
#include "varnik/ui/postoffice.h"

using namespace varnik::unit2;

namespace {

std::string describe(const Unit2Record& r) {
    const KindTraits* t = kindTraits(r.kind);
    std::string line = "result " + std::to_string(r.number) + " " + (t ? t->name : "?") + " count " +
                       std::to_string(r.count) + ":";
    char buf[64];
    const auto* p = static_cast<const uint8_t*>(r.data);
    if (r.kind == uint32_t(Kind::F32) || r.kind == uint32_t(Kind::F32Arr)) {
        const uint32_t n = std::min(r.count, r.size / 4);
        auto at = [&](uint32_t i) {
            float f;
            std::memcpy(&f, p + 4 * i, 4);
            return f;
        };
        if (n <= 16) {
            for (uint32_t i = 0; i < n; ++i) {
                std::snprintf(buf, sizeof buf, " %.9g", at(i));
                line += buf;
            }
            return line;
        }
        line += " halves";
        for (uint32_t h = 0; h < 2; ++h) {
            float lo = at(h * (n / 2)), hi = lo;
            for (uint32_t i = h * (n / 2); i < (h + 1) * (n / 2); ++i)
                lo = std::min(lo, at(i)), hi = std::max(hi, at(i));
            std::snprintf(buf, sizeof buf, " %.9g %.9g", lo, hi);
            line += buf;
        }
        return line;
    }
    std::snprintf(buf, sizeof buf, " size %u", r.size);
    return line + buf;
}

class ClientApp : public wxApp {
public:
    bool OnInit() override {
        if (argc != 2) {
            std::fprintf(stderr, "usage: quillmar-client NAME\n");
            return false;
        }
        const std::string name = argv[1].utf8_string();
        int32_t code = 0;
        block_ = Unit2Block::create(name, 8, 200000, code);
        if (!block_) {
            std::fprintf(stderr, "quillmar-client: the block %s could not be created (%d)\n", name.c_str(),
                         code);
            status_ = 1;
            return false;
        }
        frame_ = new wxFrame(nullptr, wxID_ANY, "quillmar-client");
        block_->header().clientHost = varnik::ui::registerWindow(frame_);
        receiver_ =
            std::make_unique<Unit2Receiver>(*block_, queue_, [this] { CallAfter([this] { drain(); }); });
        std::printf("ready %s\n", name.c_str());
        std::fflush(stdout);
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line))
                CallAfter([this, line] { command(line); });
            CallAfter([this] { finish(); });
        }).detach();
        return true;
    }
    int OnRun() override {
        wxApp::OnRun();
        return status_;
    }
    int OnExit() override {
        receiver_.reset();
        block_.reset();
        return status_;
    }

private:
    void drain() {
        Unit2Record r(true);
        while (queue_.take(&r) == kOk)
            std::printf("%s\n", describe(r).c_str());
        std::fflush(stdout);
    }
    int32_t send(Kind kind, int32_t number, const void* data, uint32_t size, uint32_t count) {
        const Unit2Block::Piece p{data, size};
        int32_t rc = kChannelBusy;
        for (int attempt = 0; attempt < 5 && rc == kChannelBusy; ++attempt)
            rc = block_->write(kind, number, count, {&p, 1});
        return rc;
    }
    void command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        int32_t number = 0;
        in >> verb;
        if (verb == "quit") return finish();
        if (verb == "show") {
            int on = 0;
            in >> on;
            const uint32_t server = block_->header().serverHost;
            // A window's loop on a busy machine may take longer than the
            // default request time to answer: the test waits generously.
            constexpr int32_t kShowAnswerMs = 20000;
            const bool ok = server && varnik::os::showWindow(server,
                                                             on ? varnik::os::ShowCommand::Show
                                                                : varnik::os::ShowCommand::Hide,
                                                             kShowAnswerMs);
            std::printf("shown %d %d\n", on, ok ? 0 : 1);
            std::fflush(stdout);
            return;
        }
        in >> number;
        int32_t rc = kBadName;
        if (verb == "f64") {
            double v = 0;
            std::string text;
            in >> text;
            v = std::strtod(text.c_str(), nullptr); // "nan" and "inf" included
            rc = send(Kind::F64, number, &v, 8, 1);
        } else if (verb == "f32") {
            std::string text;
            in >> text;
            const float v = std::strtof(text.c_str(), nullptr);
            rc = send(Kind::F32, number, &v, 4, 1);
        } else if (verb == "i32") {
            int32_t v = 0;
            in >> v;
            rc = send(Kind::I32, number, &v, 4, 1);
        } else if (verb == "txt") {
            std::string rest;
            std::getline(in >> std::ws, rest);
            std::u16string t = varnik::os::utf8ToUtf16(rest);
            t.push_back(u'\0');
            rc = send(Kind::Txt, number, t.data(), uint32_t(t.size() * 2), uint32_t(t.size()));
        } else {
            std::fprintf(stderr, "quillmar-client: unknown command \"%s\"\n", line.c_str());
        }
        std::printf("sent %d %d\n", number, rc);
        std::fflush(stdout);
    }
    void finish() {
        if (frame_) {
            varnik::ui::unregisterWindow(frame_);
            frame_->Destroy();
            frame_ = nullptr;
        }
    }

    std::unique_ptr<Unit2Block> block_;
    Unit2Queue queue_{500, 375, "", ""};
    std::unique_ptr<Unit2Receiver> receiver_;
    wxFrame* frame_ = nullptr;
    int status_ = 0;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(ClientApp);

int main(int argc, char** argv) {
    return wxEntry(argc, argv);
}
