// Holmar: the suite's file, directory, log and ping functions.
//
// Every function is a plain C export with the prefix kf that returns an int32_t
// status: 0 success, 1 or 0 for yes/no questions, a negative ErrorCodes value
// for a failure. No exception ever leaves one of them.
//
// Text: the A forms take UTF-8 (`const char*`), the W forms UTF-16
// (`const char16_t*`); a W path reaches the system as UTF-8. Paths use '/' as
// the separator; a path keeps its limit of 259 UTF-16 units because callers
// check it. Linux has no drive letters: kfCheckDriveLetter* answers 0, so a
// path of the drive form ("c:...") gives -104. A network path (two leading '/'
// or '\') first has its host probed by ICMP echo (-20 when it does not answer),
// then is looked up locally: nothing is mounted.
//
// Streams: kfOpenFile* hands out a real FILE* whose bytes pass through
// Holmar's own layer, which gives the Windows text-mode and encoding
// behaviour: modes r w a + t b and "ccs=UTF-8", "ccs=UTF-16LE", "ccs=UNICODE";
// a byte-order mark written at the start of a new or empty encoded file and
// recognised on reading; LF written as CR LF in text mode and read back as LF
// (a lone LF is accepted); byte 0x1A ends a text-mode read. Through the FILE*
// an encoded stream carries UTF-8; the layer converts to the file's encoding.
// Close such a stream with kfCloseFile (fclose works too).
//
// Share flags (0x10 deny read and write, 0x20 deny write, 0x30 deny read,
// 0x40 deny nothing) are honoured among the opens made through this library,
// by open-file-description locks, in every process; a conflicting open gives
// -106. Programs that open files by other means are not stopped.
#pragma once

#include <cstdint>
#include <cstdio>

#include "varnik/os/export.h"

enum ErrorCodes : int32_t {
    kfYes = 1,
    kfOk = 0,
    kfNo = 0,
    kfErrPathCopy = -1,  // the path could not be copied into the 260-unit buffer
    kfErrDriveList = -2, // drive list unreadable
    kfErrNullPointer = -10,
    kfErrEmptyString = -14,
    kfErrShortPath = -15,    // a path below 2 characters; a caller's text buffer too small
    kfErrLongPath = -16,     // a path of 260 characters or more
    kfErrAccessDenied = -17, // creating a directory; volume data of a directory unreadable
    kfErrZeroCount = -18,    // a byte count of 0 for a stream read or write
    kfErrHostSilent = -20,   // the host of a network path does not answer
    kfErrNoMemory = -31,
    kfErrNoFile = -100,
    kfErrNoDirectory = -101,
    kfErrCreateDirectory = -103,
    kfErrNoDrive = -104,
    kfErrAttributes = -105,
    kfErrOpen = -106,
    kfErrClose = -107,
    kfErrWrite = -108,
    kfErrRead = -109, // reading failed; (file size) the existence check failed
    kfErrNoParent = -110,
    kfErrFileTooLarge = -111, // 4 GiB or larger
    kfErrSizeMismatch = -112,
    kfErrEndOfFile = -113,
    kfErrBadCharacter = -114,
    kfErrDelete = -115,
    kfErrRemoveDirectory = -116,
    kfErrDirectoryNotEmpty = -117,
    kfErrEncoding = -118,
    kfErrFlush = -119,
};

// The sharing values of kfOpenFileEx.
enum : int32_t {
    kfShareDenyAll = 0x10,
    kfShareDenyWrite = 0x20,
    kfShareDenyRead = 0x30,
    kfShareDenyNone = 0x40
};

VARNIK_EXTERN_C {

    // ---- ping: count ICMP echoes of 100 ms each; answers are cached for 5 s -------
    // Result: good replies (0..count), count + 1 for a host cached as reachable,
    // 0 for one cached as unreachable, -14 empty name, -19 no IPv4 address,
    // -1 no ICMP socket can be opened (and none will be for this process).
    VARNIK_API int32_t kfPingA(const char* host, uint8_t count);
    VARNIK_API int32_t kfPingW(const char16_t* host, uint8_t count);

    // ---- checks and directories --------------------------------------------------
    VARNIK_API int32_t kfCheckDriveLetterA(char letter);
    VARNIK_API int32_t kfCheckDriveLetterW(char16_t letter);
    VARNIK_API int32_t kfFileExistsA(const char* path);
    VARNIK_API int32_t kfFileExistsW(const char16_t* path);
    VARNIK_API int32_t kfDirectoryExists(const char16_t* path);
    VARNIK_API int32_t kfGetFileSizeInBytes(const char16_t* path, uint32_t* size);
    VARNIK_API int32_t kfCreateNewDirectory(const char16_t* path);
    // Creates every directory up to the last '/'; what follows it is a file name.
    VARNIK_API int32_t kfCreatePath(const char16_t* path);

    // ---- streams -----------------------------------------------------------------
    VARNIK_API int32_t kfOpenFileEx(const char16_t* path, const char16_t* mode, int32_t share, FILE** stream);
    VARNIK_API int32_t kfOpenFile(const char16_t* path, const char16_t* mode, FILE** stream); // share 0x40
    VARNIK_API int32_t kfOpenFileDeny(const char16_t* path, const char16_t* mode,
                                      FILE** stream); // share 0x10
    VARNIK_API int32_t kfCloseFile(FILE * stream);

    // ---- whole files ------------------------------------------------------------
    VARNIK_API int32_t kfAddTextToFileA(const char16_t* path, const char* text);
    VARNIK_API int32_t kfAddTextToFileW(const char16_t* path, const char16_t* text);
    VARNIK_API int32_t kfWriteFileTextA(const char16_t* path, const char* text);
    VARNIK_API int32_t kfWriteFileTextW(const char16_t* path, const char16_t* text);
    // size counts characters with the terminator.
    VARNIK_API int32_t kfReadFileTextA(const char16_t* path, char* buffer, int32_t size);
    VARNIK_API int32_t kfReadFileTextW(const char16_t* path, char16_t* buffer, int32_t size);
    VARNIK_API int32_t kfWriteFileBinary(const char16_t* path, const void* data, uint32_t count);
    // count must equal the file's size (-112 otherwise, the file unopened).
    VARNIK_API int32_t kfReadFileBinary(const char16_t* path, void* buffer, uint32_t count);

    // ---- into an open stream ----------------------------------------------------
    VARNIK_API int32_t kfWriteIntoFileA(FILE * stream, const char* text);
    VARNIK_API int32_t kfWriteIntoFileW(FILE * stream, const char16_t* text);
    VARNIK_API int32_t kfWriteIntoFileFlushW(FILE * stream, const char16_t* text);
    VARNIK_API int32_t kfWriteIntoFileB(FILE * stream, const void* data, uint32_t count);
    // One line (its LF kept) of at most size - 1 characters.
    VARNIK_API int32_t kfReadFromFileA(FILE * stream, char* buffer, int32_t size);
    VARNIK_API int32_t kfReadFromFileW(FILE * stream, char16_t* buffer, int32_t size);
    VARNIK_API int32_t kfReadFromFileB(FILE * stream, void* buffer, uint32_t count);

    // ---- text logs (UTF-8, CR LF, kept below 1 MiB) -------------------------------
    // Appends "[dd.mm.yyyy HH:MM:SS]" and the non-empty fields, tab-separated, to
    // <DirLog><name>.log. Only the part of name after its last '/' or '\' is used.
    VARNIK_API int32_t kfAddLog(const char16_t* text1, const char16_t* text2, const char16_t* name,
                                bool addProgram);
    // name is a full path when it holds a separator, else a name in DirLog.
    VARNIK_API int32_t kfAddSelectedLog(const char16_t* text1, const char16_t* text2, const char16_t* name);
    // 1 nothing to do, 0 cut to its last part, or an error.
    VARNIK_API int32_t CheckAndDownSizeTxtFile(const char16_t* path);

    // ---- directory functions (never follow a symbolic link) ------------------------
    VARNIK_API int32_t kfDeleteFileA(const char* path);
    VARNIK_API int32_t kfDeleteFileW(const char16_t* path);
    VARNIK_API int32_t kfDeleteAllFilesInDirectoryA(const char* directory);
    VARNIK_API int32_t kfDeleteAllFilesInDirectoryW(const char16_t* directory);
    VARNIK_API int32_t kfDeleteDirectoryA(const char* directory);
    VARNIK_API int32_t kfDeleteDirectoryW(const char16_t* directory);
    VARNIK_API int32_t kfDeletePathA(const char* directory);
    VARNIK_API int32_t kfDeletePathW(const char16_t* directory);
    // Sizes of the readable tree: unreadable subtrees are left out of both totals.
    VARNIK_API int32_t kfGetDirectorySizeInBytesA(const char* directory, uint64_t* bytes,
                                                  uint64_t* allocated);
    VARNIK_API int32_t kfGetDirectorySizeInBytesW(const char16_t* directory, uint64_t* bytes,
                                                  uint64_t* allocated);
    VARNIK_API int32_t kfDeleteFilesInDirectoryByExtensionA(const char* directory, const char* extension,
                                                            bool recursive);
    VARNIK_API int32_t kfDeleteFilesInDirectoryByExtensionW(const char16_t* directory,
                                                            const char16_t* extension, bool recursive);
    // Into an existing destination directory as <dest>/<name of source>, else as
    // a new directory named dest. -108 when any entry could not be copied.
    VARNIK_API int32_t kfCopyFolderA(const char* source, const char* destination);
    VARNIK_API int32_t kfCopyFolderW(const char16_t* source, const char16_t* destination);
    VARNIK_API int32_t kfIsFileEmptyA(const char* path, bool textMode);
    VARNIK_API int32_t kfIsFileEmptyW(const char16_t* path, bool textMode);

} // extern "C"
