// Structure logger: stores structures and their descriptors in SQLite files,
// written in batches by a worker thread (one transaction each), rolls full
// files over to name_0001.sqlite..., deletes the oldest file of the series when
// the disk runs low, and reads structures and descriptors back by time range
// and number filters on threads of their own. Every accepted structure is also
// handed at once to the logger service. Loggers in several processes share one
// file through a named mutex of the file's name.
//
// Durability: the files use SQLite's rollback journal and synchronous=FULL, so
// each file stays self-contained. A batch is on disk when its transaction
// ends; a crash loses only structures accepted within the last flush interval
// (one second) and the batch not yet committed, which the journal rolls back.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "varnik/os/export.h"
#include "venmor/KytHeader.h"

struct sqlite3;
class CTabrix;
namespace varnik::os {
class NamedMutex;
class NamedEvent;
} // namespace varnik::os

namespace kyt::sql {

struct KytGuid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

// One logged structure read back. Numbers come back unsigned, as written.
struct KytRecord {
    KytGuid row_guid;
    std::tm time_mark{}; // UTC calendar time of acceptance
    uint32_t type = 0;
    uint64_t device_id = 0;
    uint32_t module_id = 0;
    uint16_t process_id = 0;
    uint16_t channel_id = 0;
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;
    uint32_t ticks = 0;
    std::vector<uint8_t> structure;
    uint16_t validation = 65535;
};

} // namespace kyt::sql

enum LoggerThreadID : int32_t {
    ThreadIdWrite = 0,
    ThreadIdRegister = 1,
    ThreadIdRead = 2,
    ThreadIdReadRegister = 3,
};

enum StatusThread : int32_t {
    StatusNotStarted = -23,
    StatusUnknownThread = -22,
    StatusIdle = 0,
    StatusWaitData = 4,
    StatusWaitMutex = 5,
    StatusWorking = 6,
    StatusDone = 7,
    StatusFailed = 8,
};

class VARNIK_API CCustomLogger {
public:
    CCustomLogger();
    CCustomLogger(std::string prefix, std::string fileName, std::string third);
    virtual ~CCustomLogger();
    CCustomLogger(const CCustomLogger&) = delete;
    CCustomLogger& operator=(const CCustomLogger&) = delete;

protected:
    // One structure accepted by Write: 100-ns units since 1970 (UTC) and its bytes.
    struct Entry {
        int64_t accepted;
        std::vector<uint8_t> bytes;
    };
    // A select with the texts bound to its parameters (never written into it).
    struct Query {
        std::string statement;
        std::vector<std::string> parameters;
    };

    void Connect(bool lock);
    void ReConnect();
    void DisConnect(bool lock);
    void Add2Sql(std::string& condition);
    void Filter2Sql(const std::string& filter, std::string& condition, const std::string& column);

    static void CheckLoggerSize(CCustomLogger* logger);
    static void DeleteOldestFile(CCustomLogger* logger);
    static void WaitAvailableMutexWS(CCustomLogger* logger, std::list<Entry>& list);
    static void ThreadWriteStructures(CCustomLogger* logger);
    static void WriteStructuresToDB(CCustomLogger* logger, std::list<Entry>& list);
    static void ThreadWriteRegister(CCustomLogger* logger, std::vector<std::vector<uint8_t>> descriptors,
                                    std::shared_ptr<std::atomic<bool>> finished);
    static void WriteRegisterToDB(CCustomLogger* logger,
                                  const std::vector<std::vector<uint8_t>>& descriptors);
    static void ThreadReadStructures(CCustomLogger* logger, Query query,
                                     std::list<kyt::sql::KytRecord>* list);
    static void ReadStructuresFromDB(CCustomLogger* logger, const Query& query,
                                     std::list<kyt::sql::KytRecord>* list);
    static void ThreadReadRegister(CCustomLogger* logger, Query query, std::list<std::vector<uint8_t>>* list);
    static void ReadRegisterFromDB(CCustomLogger* logger, const Query& query,
                                   std::list<std::vector<uint8_t>>* list);

    // Starts a descriptor-writing thread over copies of the descriptors; finished ones are joined first.
    void StartRegisterThread(std::vector<std::vector<uint8_t>> descriptors);
    // Named mutex with the logger's time-out; true when held (an abandoned one is taken over).
    int LockFile(); // 0 held, 1 time-out, 2 failure
    void UnlockFile();
    void EventError(const std::string& text, int32_t code);
    void Debug(const std::string& text);
    std::string CurrentFileName();

    std::unique_ptr<CTabrix> m_client;
    std::unique_ptr<varnik::os::NamedMutex> m_mutex;
    std::unique_ptr<varnik::os::NamedEvent> m_dataReady;
    std::unique_ptr<varnik::os::NamedEvent> m_stop;
    sqlite3* m_db = nullptr;
    std::atomic<bool> m_open{false}; // whether m_db is open, read without the connection's lock
    uint32_t m_pendingCount = 0;
    int32_t m_rotation = 0;
    std::atomic<StatusThread> m_readStatus{StatusNotStarted};
    std::atomic<StatusThread> m_writeStatus{StatusNotStarted};
    std::atomic<StatusThread> m_readRegisterStatus{StatusNotStarted};
    std::atomic<StatusThread> m_registerStatus{StatusNotStarted};
    uint32_t m_batchSize = 10;
    uint32_t m_mutexTimeout = 10000;
    uint32_t m_flushInterval = 1000; // the writer takes what is pending at least this often
    std::string m_prefix;
    std::string m_fileName;
    std::string m_baseName;
    std::string m_third;
    std::vector<std::vector<uint8_t>> m_descriptorCache;
    std::string m_schemaStatement;
    std::string m_insertStructure;
    std::string m_insertDescriptor;
    std::string m_selectStructures;
    std::string m_selectDescriptors;
    std::list<Entry> m_pending;
    std::list<Entry> m_writerList;
    std::thread m_readThread;
    std::thread m_readRegisterThread;
    std::thread m_writerThread;
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> m_registerThreads;
    std::atomic<uint64_t> m_batchesWritten{0}; // transactions of structures ended
    std::atomic<uint64_t> m_rowsWritten{0};    // rows those transactions stored
    std::mutex m_lock;                         // hand-over, file name, descriptor cache, thread lists
    std::recursive_mutex m_dbLock;             // the connection, after the named mutex
};

class VARNIK_API CLogger : public CCustomLogger {
public:
    CLogger();
    CLogger(std::string prefix, std::string fileName, std::string third);
    ~CLogger() override;

    int32_t Register(const std::vector<const KytHeader*>& descriptors);
    int32_t Write(const KytHeader& structure);
    int32_t Read(std::list<kyt::sql::KytRecord>* list, std::string begin, std::string end, std::string types,
                 std::string devices, std::string processes, std::string modules, std::string channels);
    int32_t ReadRegister(std::list<std::vector<uint8_t>>& list);
    StatusThread GetReadResult(LoggerThreadID id);
    int32_t GetFileName(std::string& name);
    int32_t SetFileNameForRead(std::string& name);
    int32_t SetFileNameForWrite(std::string& name);
};
