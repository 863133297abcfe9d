// knetf-cli: drives family F devices through libKnetF.so. Each line on
// standard input (or each ';'-separated command of the arguments) is one
// call; the answer is one line "VERB INDEX = CODE [field=value...]". Several
// processes may run at once: the first that opens a device with an address
// owns it, the others attach. With arguments it exits 1 at the first command
// that does not answer 0.
//
//   open N ADDRESS PORT [open=MS] [call=MS]   attach N   close N   getready N
//   getinfo N   putinfo N [channel=X] [rate=X] [moda=X]   data N
//   buffersize N SAMPLES [dac]   start N [dac]   stop N [dac]   lock N   unlock N
//   flag N   digin N   quit
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "varnik/knetf/knetf.h"
#include "varnik/quorin/adc_info.h"

namespace {

uint32_t number(const std::string& text) {
    return uint32_t(std::strtoul(text.c_str(), nullptr, 0));
}

// The value of "key=value" among the words, or fallback.
bool option(const std::string& word, const char* key, uint32_t& out) {
    const std::string k = std::string(key) + "=";
    if (word.rfind(k, 0) != 0) return false;
    out = number(word.substr(k.size()));
    return true;
}

// Runs one command; false for "quit". *code gets the call's result.
bool run(const std::string& line, int32_t* code) {
    std::istringstream in(line);
    std::string verb, word;
    int32_t n = -1;
    in >> verb;
    if (verb.empty()) return true;
    if (verb == "quit") return false;
    in >> n;
    std::string rest;
    std::vector<std::string> words;
    while (in >> word)
        words.push_back(word);
    bool dac = false;
    for (const std::string& w : words)
        dac = dac || w == "dac";
    _ADC_INFO_EXT r{};
    r.TypeADC = dac ? 1 : 0;
    int32_t c = -1;
    std::string extra;
    char buf[256];
    if (verb == "open" && words.size() >= 2) {
        uint32_t openMs = 10000, callMs = 4000;
        for (const std::string& w : words) {
            option(w, "open", openMs);
            option(w, "call", callMs);
        }
        c = KnetOpen_F(n, int32_t(openMs), int32_t(callMs), words[0].c_str(), int32_t(number(words[1])));
    } else if (verb == "attach") {
        c = KnetOpen_F(n, 0, 0, "", 0);
    } else if (verb == "close") {
        c = KnetClose_F(n, 0);
    } else if (verb == "getready") {
        c = KnetGetReady_F(n);
    } else if (verb == "getinfo" || verb == "data") {
        c = verb == "getinfo" ? KnetGetInfo_F(n, 0, &r) : KnetGetData_F(n, 0, &r);
        std::snprintf(buf, sizeof buf,
                      " model=%u channel=0x%x rate=%u moda=0x%x start=%d pointer=%u modify=%u",
                      unsigned(r.ModelNumber), unsigned(r.Channel), unsigned(r.Rate), unsigned(r.ModaADC),
                      int(r.Start), unsigned(r.PointerADC), unsigned(r.ModifyCode));
        extra = buf;
    } else if (verb == "putinfo") {
        c = KnetGetData_F(n, 0, &r);
        if (c == 0) {
            uint32_t v;
            for (const std::string& w : words) {
                if (option(w, "channel", v)) r.Channel = v;
                if (option(w, "rate", v)) r.Rate = v;
                if (option(w, "moda", v)) r.ModaADC = uint16_t(v);
            }
            c = KnetPutInfo_F(n, 0, &r);
        }
    } else if (verb == "buffersize" && !words.empty()) {
        (dac ? r.SizeBufferDAC : r.SizeBufferADC) = number(words[0]);
        c = KnetBufferSize_F(n, 0, &r);
    } else if (verb == "start") {
        c = KnetStart_F(n, 0, &r);
    } else if (verb == "stop") {
        c = KnetStop_F(n, 0, &r);
    } else if (verb == "lock") {
        c = KnetLockCommands_F(n);
    } else if (verb == "unlock") {
        c = KnetUnLockCommands_F(n);
    } else if (verb == "flag") {
        c = KnetFlag_F(n, 0, &r);
        std::snprintf(buf, sizeof buf, " flags=0x%08x%08x", unsigned(r.FlagWordHigh), unsigned(r.FlagWord));
        extra = buf;
    } else if (verb == "digin") {
        c = KnetGetDigInput_F(n, 0, &r);
        std::snprintf(buf, sizeof buf, " input=0x%x", unsigned(r.DigitalInput));
        extra = buf;
    } else {
        std::fprintf(stderr, "knetf-cli: unknown or incomplete command: %s\n", line.c_str());
        std::printf("%s %d = -1\n", verb.c_str(), n);
        std::fflush(stdout);
        *code = -1;
        return true;
    }
    std::printf("%s %d = %d%s\n", verb.c_str(), n, c, extra.c_str());
    std::fflush(stdout);
    *code = c;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::string all;
        for (int i = 1; i < argc; ++i)
            all += std::string(i > 1 ? " " : "") + argv[i];
        std::istringstream commands(all);
        for (std::string line; std::getline(commands, line, ';');) {
            int32_t code = 0;
            if (!run(line, &code)) break;
            if (code != 0) {
                std::fprintf(stderr, "knetf-cli: '%s' answered %d\n", line.c_str(), code);
                return 1;
            }
        }
        return 0;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        int32_t code = 0;
        if (!run(line, &code)) break;
    }
    return 0;
}
