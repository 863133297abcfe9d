// Logger-service client: hands every structure a measurement program writes to
// the logger service through the service's shared stream buffers (one ring per
// stream and hour), finds logged structures again in the service's dated file
// tree (the files covering an interval, the interval's byte range in the first
// and last file, one stream's structures read into a buffer), and saves and
// loads structure definition files beside the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "varnik/os/export.h"
#include "venmor/KytHeader.h"
#include "venmor/KytTime.h"

struct VARNIK_API STabrelStructureId {
    STabrelStructureId() = default;
    STabrelStructureId(uint64_t device, uint32_t module, uint16_t process, uint16_t channel)
        : device_id(device), module_id(module), process_id(process), channel_id(channel) {}
    bool operator==(const STabrelStructureId& o) const {
        return device_id == o.device_id && module_id == o.module_id && process_id == o.process_id &&
               channel_id == o.channel_id;
    }
    bool operator<(const STabrelStructureId& o) const {
        if (device_id != o.device_id) return device_id < o.device_id;
        if (module_id != o.module_id) return module_id < o.module_id;
        if (process_id != o.process_id) return process_id < o.process_id;
        return channel_id < o.channel_id;
    }

    uint64_t device_id = 0;
    uint32_t module_id = 0;
    uint16_t process_id = 0;
    uint16_t channel_id = 0;
};
static_assert(sizeof(STabrelStructureId) == 16);

// One file (part) of the dated tree and the byte range of it to read.
struct VARNIK_API STabrelReadPart {
    STabrelReadPart() = default;

    uint32_t type = 0;
    uint64_t device_id = 0;
    uint32_t module_id = 0;
    uint16_t process_id = 0;
    uint16_t channel_id = 0;
    char16_t path[2600] = {}; // UTF-16 of the UTF-8 path, zero-terminated; empty when it did not fit
    uint32_t start_offset = 0;
    uint32_t end_offset = 0;
};
static_assert(offsetof(STabrelReadPart, type) == 0);
static_assert(offsetof(STabrelReadPart, device_id) == 8);
static_assert(offsetof(STabrelReadPart, module_id) == 16);
static_assert(offsetof(STabrelReadPart, process_id) == 20);
static_assert(offsetof(STabrelReadPart, channel_id) == 22);
static_assert(offsetof(STabrelReadPart, path) == 24);
static_assert(offsetof(STabrelReadPart, start_offset) == 5224);
static_assert(offsetof(STabrelReadPart, end_offset) == 5228);
static_assert(sizeof(STabrelReadPart) == 5232);

class CTabrixImpl;

class VARNIK_API CTabrix {
public:
    // Folders from the path library; unless readerOnly, attaches to the service's buffers.
    explicit CTabrix(bool readerOnly);
    CTabrix(const std::u16string& signalFolder, const std::u16string& compressedFolder, bool readerOnly);
    ~CTabrix();
    // One client owns one state: no copies, moves hand the state over.
    CTabrix(const CTabrix&) = delete;
    CTabrix& operator=(const CTabrix&) = delete;
    CTabrix(CTabrix&& other) noexcept;
    CTabrix& operator=(CTabrix&& other) noexcept;

    // Service buffers. Each expects a structure whose `size` bytes are readable.
    int32_t registerNewStructureBuff(const KytHeader* header);
    int32_t findStructureBuff(const KytHeader* header);
    // Bytes written; 0 when the ring had no room; -1 when no slot could be had.
    int32_t writeStructureToBuff(const KytHeader* header);
    int32_t getMinBuffWriteSize();

    // Parts of the dated tree.
    void readStructuresParts(CKytTime start, CKytTime end, int32_t mode, float* progress);
    void readStructuresParts(std::vector<STabrelReadPart>* parts, std::vector<uint32_t>* types,
                             CKytTime start, CKytTime end, int32_t mode, float* progress);
    void breakReadStructuresParts();
    const std::vector<uint32_t>& getUniqueTypes();
    void readUniqueStructuresIdsFromStructureParts(uint32_t type);
    void readUniqueStructuresIdsFromStructureParts(std::vector<STabrelReadPart>* parts,
                                                   std::vector<STabrelStructureId>* ids, uint32_t type);
    const std::vector<STabrelStructureId>& getUniqueStructureIds();
    void openReadStructuresFromFiles(uint32_t type, STabrelStructureId id);
    uint32_t getStructuresFromFilesSz();
    const uint8_t* getStructuresFromFiles();
    void closeReadStructuresFromFiles();

    // Structure definition files.
    int32_t saveStructureDefinition(const uint8_t* descriptor, uint32_t size, uint32_t type,
                                    STabrelStructureId id);
    int32_t saveStructureDefinition(const KytHeader* descriptor, const STabrelStructureId& id);
    void openReadStructureDefinition(uint32_t type);
    void openReadStructureDefinition(uint32_t type, STabrelStructureId id);
    uint32_t getReadStructureDefinitionSz();
    const uint8_t* getReadStructureDefinition();
    void closeReadStructureDefinition();

private:
    int32_t _saveStructureDefinition(const uint8_t* descriptor, uint32_t size, uint32_t type,
                                     const STabrelStructureId& id);

    CTabrixImpl* m_impl;
};
