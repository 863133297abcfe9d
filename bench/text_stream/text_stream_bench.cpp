// Writing UTF-16 text lines through Holmar's UTF-8 text streams
// (kfOpenFile "wt, ccs=UTF-8" and kfWriteIntoFileW), against iconv turning the
// same text from UTF-16LE into UTF-8 in the same run. The viewer's exports
// write large texts this way, so Holmar should reach at least half of iconv's
// throughput.
//
//   text_stream_bench [--megabytes N]   (UTF-16 megabytes, default 100)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "goal.h"
#include "holmar/holmar.h"
#include "varnik/os/process.h"
#include "varnik/os/text.h"

namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Builds lines until their UTF-16 code units, not characters or bytes, reach the wanted total; the
// last line may overshoot it. The four samples take turns, mixing ASCII, one byte a character in
// UTF-8, with Cyrillic, which takes two.
std::vector<std::u16string> makeLines(std::size_t units) {
    const std::u16string samples[] = {
        u"Канал 1\t12.500\t0.0031\tмВ\n",
        u"Time, s;Value 1;Value 2;Значение 3\n",
        u"2026-12-26 05:00:00.125\t-1.25e-03\t3.14159\t2.71828\n",
        u"Частота дискретизации 48000 Гц, коэффициент усиления 10\n",
    };
    std::vector<std::u16string> lines;
    std::size_t total = 0;
    for (std::size_t i = 0; total < units; ++i) {
        std::u16string l = samples[i % 4];
        // The line number and a tab go in front of the copied sample, so no two lines are equal.
        l.insert(0, varnik::os::utf8ToUtf16(std::to_string(i) + "\t"));
        total += l.size();
        lines.push_back(std::move(l));
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    double megabytes = 100;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--megabytes") megabytes = std::atof(argv[i + 1]);
    // Two bytes per UTF-16 code unit: 100 megabytes become 50,000,000 units.
    const std::size_t units = static_cast<std::size_t>(megabytes * 1e6 / 2);
    const auto lines = makeLines(units);

    // The process id keeps runs that share the temporary directory apart.
    fs::path dir = fs::temp_directory_path() / ("text_stream_bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path holmarOut = dir / "holmar.txt", source = dir / "source.utf16",
                   iconvOut = dir / "iconv.txt";
    {
        // The inner block closes the stream, so the whole text is in the file before its size is
        // taken and iconv reads it. The units go out in memory order without a byte order mark,
        // which is why iconv is told UTF-16LE by name.
        std::ofstream utf16(source, std::ios::binary);
        for (const auto& l : lines)
            utf16.write(reinterpret_cast<const char*>(l.data()), static_cast<std::streamsize>(2 * l.size()));
    }
    // Both rates divide this one input size, so the carriage returns Holmar adds to its output do
    // not raise its figure.
    const double inputBytes = static_cast<double>(fs::file_size(source));

    auto t0 = std::chrono::steady_clock::now();
    FILE* f = nullptr;
    std::u16string path = varnik::os::utf8ToUtf16(holmarOut.string());
    if (kfOpenFile(path.c_str(), u"wt, ccs=UTF-8", &f) != 0) {
        std::fprintf(stderr, "cannot open %s\n", holmarOut.c_str());
        return 1;
    }
    for (const auto& l : lines)
        if (kfWriteIntoFileW(f, l.c_str()) != 0) return 1;
    // Closing belongs to the timed part, as text still buffered has to be written out by then.
    if (kfCloseFile(f) != 0) return 1;
    const double holmarSeconds = seconds(t0);

    // This time includes starting the process and reading the source file, while Holmar's lines
    // are already in memory.
    t0 = std::chrono::steady_clock::now();
    std::error_code ec;
    // Debian's iconv by its absolute path, never the first one on PATH.
    varnik::os::Child child = varnik::os::spawn(
        {"/usr/bin/iconv", "-f", "UTF-16LE", "-t", "UTF-8", "-o", iconvOut.string(), source.string()}, ec);
    // A failed spawn gives -1 without waiting for a child, and the check below treats it like a
    // failing exit status.
    int status = ec ? -1 : varnik::os::waitChild(child);
    const double iconvSeconds = seconds(t0);
    if (status != 0) {
        std::fprintf(stderr, "iconv failed (%d)\n", status);
        return 1;
    }

    const double holmarRate = inputBytes / holmarSeconds / 1e6, iconvRate = inputBytes / iconvSeconds / 1e6;
    std::printf("UTF-16 input: %.1f MB in %zu lines\n", inputBytes / 1e6, lines.size());
    std::printf("Holmar kfWriteIntoFileW (UTF-8, CR LF): %.3f s, %.1f MB/s, %.1f MB written\n", holmarSeconds,
                holmarRate, static_cast<double>(fs::file_size(holmarOut)) / 1e6);
    std::printf("iconv -f UTF-16LE -t UTF-8:             %.3f s, %.1f MB/s\n", iconvSeconds, iconvRate);
    // Has to follow the report above, which still asks for the size of Holmar's output.
    fs::remove_all(dir);
    varnik::bench::Goals goals("text_stream_bench");
    // The input size cancels out, so 0.5 lets Holmar take up to twice iconv's time.
    goals.check("iconv -f UTF-16LE -t UTF-8 (throughput)", holmarRate / iconvRate,
                varnik::bench::Better::Higher, 0.5);
    return goals.status();
}
