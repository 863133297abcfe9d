// kd-translate: translates phrases through Lexmar's dictionary.
//
//   kd-translate [--from TAG] [--to TAG] [PHRASE...]
//
// Without phrases it reads standard input, one phrase a line, optionally
// followed by a tab and a context. Each answer is printed on its own line:
// the translation, or the phrase as given when the dictionary has none (with
// the code on standard error). Exit status 0, or 2 for a bad language.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "lexmar/lexmar.h"
#include "varnik/os/text.h"

namespace {

int translate(const std::string& line) {
    std::string phrase = line, context;
    if (std::size_t tab = line.find('\t'); tab != std::string::npos) {
        phrase = line.substr(0, tab);
        context = line.substr(tab + 1);
    }
    std::u16string p = varnik::os::utf8ToUtf16(phrase), c = varnik::os::utf8ToUtf16(context);
    int32_t size = 0;
    int32_t r = kdTranslate(p.c_str(), c.c_str(), nullptr, &size);
    if (r == 2) {
        std::vector<char16_t> buffer(static_cast<std::size_t>(size));
        if (kdGetResultTranslate(buffer.data(), size) == 0) {
            std::cout << varnik::os::utf16ToUtf8(buffer.data()) << '\n';
            return 0;
        }
    }
    std::cerr << "kd-translate: " << r << ": " << phrase << '\n';
    std::cout << phrase << '\n';
    return r;
}

int usage() {
    std::cerr << "usage: kd-translate [--from TAG] [--to TAG] [PHRASE...]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string from = "ru-RU", to = "en-US";
    std::vector<std::string> phrases;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--from" || a == "--to") && i + 1 < argc)
            (a == "--from" ? from : to) = argv[++i];
        else if (a == "--help" || a == "-h")
            return usage(), 0;
        else if (a.rfind("--", 0) == 0)
            return usage();
        else
            phrases.push_back(a);
    }
    int32_t rs = kdSetLanguageSrc(varnik::os::utf8ToUtf16(from).c_str());
    int32_t rd = kdSetLanguageDst(varnik::os::utf8ToUtf16(to).c_str());
    if (rs < 0 || rd < 0) {
        std::cerr << "kd-translate: no dictionary block for " << (rs < 0 ? from : to) << " ("
                  << (rs < 0 ? rs : rd) << ")\n";
        return 2;
    }
    bool untranslated = false; // each told on standard error by translate
    if (phrases.empty())
        for (std::string line; std::getline(std::cin, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            untranslated |= translate(line) != 0;
        }
    for (const std::string& p : phrases)
        untranslated |= translate(p) != 0;
    return untranslated ? 1 : 0;
}
