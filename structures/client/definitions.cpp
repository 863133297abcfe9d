// Structure definition files: descriptors saved beside the logged data, for
// one structure type in general (install folder) or for one stream.
#include <cstdio>
#include <cstring>

#include "holmar/holmar.h"
#include "impl.h"
#include "varnik/os/pathlib.h"
#include "varnik/os/replacement.h"
#include "varnik/os/text.h"

namespace {

// An id equal to a default one means no particular stream: it selects the definition for the type
// in general.
bool IsZero(const STabrelStructureId& id) {
    return id == STabrelStructureId();
}

// Gives an empty string when the install location cannot be queried.
std::string InstallFolder() {
    wchar_t buffer[260] = {};
    if (kpQueryInstallLocation(buffer, 260) != 0) return {};
    return varnik::os::wideToUtf8(buffer);
}

// The definition file of a type and stream; the stream's folder is created when missing.
std::u16string DefinitionPath(const CTabrixImpl& impl, uint32_t type, const STabrelStructureId& id) {
    char name[96];
    // File names carry the type with its top bit set, whether or not the caller set it: type 5
    // becomes 80000005.
    const uint32_t fileType = type | 0x80000000u;
    std::string folder;
    if (IsZero(id)) {
        folder = tabrix::NormalizeFolder(InstallFolder()) + "structures_definitions";
        std::snprintf(name, sizeof name, "%08x.kbinary1", fileType);
        return varnik::os::utf8ToUtf16(folder + "/" + name);
    }
    // Joined without a slash, so signalFolder has to end with one. The install folder goes through
    // NormalizeFolder first.
    folder = impl.signalFolder + "structures_definitions";
    // Type 5 of stream 1, 2, 3, 4 gives 80000005-0000000000000001-00000002-0003-0004.kbinary1. The
    // longest name is 53 characters, well within the buffer.
    std::snprintf(name, sizeof name, "%08x-%016llx-%08x-%04x-%04x.kbinary1", fileType,
                  static_cast<unsigned long long>(id.device_id), id.module_id, unsigned(id.process_id),
                  unsigned(id.channel_id));
    std::u16string path = varnik::os::utf8ToUtf16(folder + "/" + name);
    std::u16string dir = varnik::os::utf8ToUtf16(folder);
    // This runs for reading as well as for saving. The general definition returned earlier, so its
    // folder is made only on saving.
    if (kfDirectoryExists(dir.c_str()) != 1) kfCreatePath(path.c_str());
    return path;
}

} // namespace

// All saving overloads end here. The caller answers for size bytes being readable at descriptor,
// and any failed write comes back as -1.
int32_t CTabrix::_saveStructureDefinition(const uint8_t* descriptor, uint32_t size, uint32_t type,
                                          const STabrelStructureId& id) {
    if (!descriptor) return -1;
    std::u16string path = DefinitionPath(*m_impl, type, id);
    // The folders as the file functions make them, the file through the suite's
    // replacement file, so a reader never meets a half-written definition.
    kfCreatePath(path.c_str());
    const std::string_view bytes(reinterpret_cast<const char*>(descriptor), size);
    return varnik::os::replaceFileContents(varnik::os::utf16ToUtf8(path), bytes) == 0 ? 0 : -1;
}

int32_t CTabrix::saveStructureDefinition(const uint8_t* descriptor, uint32_t size, uint32_t type,
                                         STabrelStructureId id) {
    return _saveStructureDefinition(descriptor, size, type, id);
}

int32_t CTabrix::saveStructureDefinition(const KytHeader* descriptor, const STabrelStructureId& id) {
    // The size is checked before the call below because it decides how many bytes are read from
    // the caller's memory.
    if (!descriptor) return -1;
    // The descriptor's own size is trusted only within what a service ring can carry.
    if (descriptor->size < 48 || descriptor->size > 65535) return -1;
    return _saveStructureDefinition(reinterpret_cast<const uint8_t*>(descriptor), descriptor->size,
                                    descriptor->type, id);
}

void CTabrix::openReadStructureDefinition(uint32_t type) {
    openReadStructureDefinition(type, STabrelStructureId());
}

// Reports nothing itself. The old definition is dropped first, so after any failure
// getReadStructureDefinitionSz gives 0 and getReadStructureDefinition gives null.
void CTabrix::openReadStructureDefinition(uint32_t type, STabrelStructureId id) {
    CTabrixImpl& impl = *m_impl;
    impl.definition.clear();
    impl.definition.shrink_to_fit();
    std::u16string path = DefinitionPath(impl, type, id);
    uint32_t length = 0;
    // A definition begins with its own size in four bytes, so a shorter file cannot hold one.
    if (kfGetFileSizeInBytes(path.c_str(), &length) != 0 || length <= 3) return;
    FILE* f = nullptr;
    if (kfOpenFile(path.c_str(), u"rb", &f) != 0 || !f) return;
    uint8_t head[4];
    uint32_t declared = 0;
    // If this read fails, declared stays 0 and cannot equal a length of at least 4, so the file is
    // rejected below without a separate check.
    if (kfReadFromFileB(f, head, 4) == 0) std::memcpy(&declared, head, 4);
    if (declared == length) {
        std::vector<uint8_t> bytes(length);
        std::memcpy(bytes.data(), head, 4);
        // Stored only after a complete read, so a partial definition is never handed out. A file
        // of exactly four bytes has nothing left to read.
        if (length == 4 || kfReadFromFileB(f, bytes.data() + 4, length - 4) == 0)
            impl.definition = std::move(bytes);
    }
    kfCloseFile(f);
}

uint32_t CTabrix::getReadStructureDefinitionSz() {
    return uint32_t(m_impl->definition.size());
}

// The pointer leads into the client's own buffer and holds until the next open or close of a
// definition.
const uint8_t* CTabrix::getReadStructureDefinition() {
    return m_impl->definition.empty() ? nullptr : m_impl->definition.data();
}

void CTabrix::closeReadStructureDefinition() {
    m_impl->definition.clear();
    m_impl->definition.shrink_to_fit();
}
