// A small driver of Holmar for the process and end-to-end tests:
//   append LOG TAG COUNT   append COUNT numbered lines with kfAddSelectedLog
//   cut LOG STOPFILE       cut the log again and again until STOPFILE exists
//   writetext PATH         write a known text with kfWriteFileTextW
//   size DIR               print the byte and allocated totals of a tree
//   copy SRC DST           copy a tree with kfCopyFolderW, print the result
//   hold PATH READY STOP   open PATH denying all sharing, create READY, wait for STOP
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "holmar/holmar.h"
#include "varnik/os/text.h"

namespace {

std::u16string U(const char* s) {
    return varnik::os::utf8ToUtf16(s);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string verb = argv[1];
    if (verb == "append" && argc == 5) {
        std::u16string log = U(argv[2]);
        std::u16string tag = U(argv[3]);
        int count = std::atoi(argv[4]);
        std::u16string pad(160, u'p');
        for (int i = 0; i < count; ++i) {
            std::u16string seq = U(std::to_string(i).c_str());
            if (kfAddSelectedLog((tag + u" " + seq).c_str(), pad.c_str(), log.c_str()) != 0) return 1;
        }
        return 0;
    }
    if (verb == "cut" && argc == 4) {
        std::u16string log = U(argv[2]);
        int cuts = 0;
        while (access(argv[3], F_OK) != 0)
            if (CheckAndDownSizeTxtFile(log.c_str()) == 0) ++cuts;
        std::printf("%d\n", cuts);
        return 0;
    }
    if (verb == "writetext") {
        return kfWriteFileTextW(U(argv[2]).c_str(), u"Первая строка\nsecond line\n\nlast: ёжик 𝄞\n") == 0 ? 0
                                                                                                          : 1;
    }
    if (verb == "size") {
        uint64_t bytes = 0, allocated = 0;
        int32_t r = kfGetDirectorySizeInBytesA(argv[2], &bytes, &allocated);
        std::printf("%d %llu %llu\n", r, static_cast<unsigned long long>(bytes),
                    static_cast<unsigned long long>(allocated));
        return r == 0 ? 0 : 1;
    }
    if (verb == "copy" && argc == 4) {
        int32_t r = kfCopyFolderW(U(argv[2]).c_str(), U(argv[3]).c_str());
        std::printf("%d\n", r);
        return r == 0 ? 0 : 1;
    }
    if (verb == "hold" && argc == 5) {
        FILE* f = nullptr;
        if (kfOpenFileDeny(U(argv[2]).c_str(), u"r", &f) != 0) return 1;
        if (kfWriteFileTextA(U(argv[3]).c_str(), "ready") != 0) return 1;
        while (access(argv[4], F_OK) != 0)
            usleep(10000);
        kfCloseFile(f);
        return 0;
    }
    return 2;
}
