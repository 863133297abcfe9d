// Structures logged per second through CLogger::Write (until every row is
// committed) against python3's sqlite3 executemany of the same rows with the
// logger's mean transaction size, on tmpfs (CPU paths) and on the build disk.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tabrel/logger.h"
#include "varnik/os/sync.h"

namespace {

class BenchLogger : public CLogger {
public:
    using CLogger::CLogger;
    double MeanBatch() const {
        return m_batchesWritten ? double(m_rowsWritten) / double(m_batchesWritten) : 0.0;
    }
    const std::string& Schema() const { return m_schemaStatement; }
    uint64_t Rows() const { return m_rowsWritten; }
    // As destruction does first: the writer stores what is pending and ends.
    void Finish() {
        if (m_stop) m_stop->set();
        if (m_writerThread.joinable()) m_writerThread.join();
    }
};

struct Outcome {
    double rate;
    double batch;
    std::string schema;
};

Outcome RunLogger(const std::string& file, int count) {
    std::filesystem::remove(file);
    std::vector<uint64_t> words(16);
    auto* h = reinterpret_cast<KytHeader*>(words.data());
    Outcome o{};
    {
        BenchLogger logger("bench", file, "");
        // As for python: the file and its schema exist before the clock starts.
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            ktOpenStructure(h, 5, 128);
            h->device_id = 1;
            h->module_id = 2;
            h->process_id = 3;
            h->channel_id = 4;
            h->seconds = 1000 + uint64_t(i);
            ktCloseStructure(h);
            if (logger.Write(*h) != 0) std::fprintf(stderr, "write refused\n");
        }
        if (std::getenv("TABREL_BENCH_VERBOSE"))
            std::fprintf(stderr, "writes took %.3f s\n",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        logger.Finish();
        if (logger.Rows() != uint64_t(count)) std::fprintf(stderr, "only %llu rows\n", (unsigned long long)logger.Rows());
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        o.rate = count / elapsed;
        o.batch = logger.MeanBatch();
        o.schema = logger.Schema();
    }
    std::filesystem::remove(file);
    return o;
}

double RunPython(const std::string& script, const std::string& file, int count, double batch, const std::string& schema) {
    std::string schemaFile = file + ".schema";
    std::ofstream(schemaFile) << schema;
    // python3 from an argument vector (no shell); its first output word is its rate.
    const std::string countText = std::to_string(count), batchText = std::to_string(batch);
    double rate = 0;
    int out[2];
    if (pipe(out) == 0) {
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execlp("python3", "python3", script.c_str(), file.c_str(), countText.c_str(), batchText.c_str(),
                   schemaFile.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        if (pid > 0) {
            if (FILE* p = fdopen(out[0], "r")) {
                if (std::fscanf(p, "%lf", &rate) != 1) rate = 0;
                std::fclose(p);
            } else {
                close(out[0]);
            }
            int status = 0;
            waitpid(pid, &status, 0);
        } else {
            close(out[0]);
        }
    }
    std::filesystem::remove(schemaFile);
    return rate;
}

} // namespace

int main(int argc, char** argv) {
    int count = 50000;
    std::string script;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string a = argv[i];
        if (a == "--count") count = std::atoi(argv[i + 1]);
        if (a == "--python") script = argv[i + 1];
    }
    if (script.empty()) {
        std::fprintf(stderr, "usage: tabrel_write --python python_insert.py [--count N]\n");
        return 2;
    }
    struct Place {
        const char* name;
        std::string dir;
        double need;
    } places[] = {{"tmpfs", "/dev/shm", 1.0}, {"build disk", std::filesystem::current_path().string(), 0.9}};
    for (const auto& place : places) {
        std::string file = place.dir + "/tabrel-bench-" + std::to_string(getpid()) + ".sqlite";
        Outcome o = RunLogger(file, count);
        double python = RunPython(script, file, count, o.batch, o.schema);
        double ratio = python > 0 ? o.rate / python : 0;
        std::printf("tabrel_write %-10s: logger %.0f structures/s (mean batch %.1f), python %.0f rows/s, ratio %.2f "
                    "(needs %.1f): %s\n",
                    place.name, o.rate, o.batch, python, ratio, place.need, ratio >= place.need ? "meets it" : "BELOW it");
    }
    return 0;
}
