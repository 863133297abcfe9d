// Path checks, directory creation, opening with modes and shares, whole-file
// and stream reads and writes.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "holmar_test_util.h"

namespace {

// Drives the kf file functions on real files in a scratch directory made anew for each test.
// spit() plants raw bytes and slurp() reads them back without the library, so what a call wrote
// and what it read are checked apart. at() names a path for those helpers, w() gives the same path
// as UTF-16 for the library. Result codes are compared as plain numbers: negative ones are
// refusals, and the others depend on the call, as 1 means "exists" for a check but "was already
// there" for a new directory. Tests that change the current directory put it back, since it
// belongs to the whole process.
class Files : public ScratchTest {};

TEST_F(Files, ExistenceChecksTellFilesFromDirectories) {
    spit(at("f.txt"), "x");
    struct Case {
        std::u16string path;
        int32_t file, directory;
    };
    // A refusal has the same code whether a file or a directory is asked for. The single character
    // of "a" gives -15, while "C:" with two characters gets as far as the drive and gives -104.
    const Case cases[] = {
        {w("f.txt"), 1, 0}, {U(dir.string()), 0, 1},     {w("missing"), 0, 0},
        {u"a", -15, -15},   {u"c:/windows", -104, -104}, {u"C:", -104, -104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(varnik::os::utf16ToUtf8(c.path));
        EXPECT_EQ(kfFileExistsW(c.path.c_str()), c.file);
        EXPECT_EQ(kfDirectoryExists(c.path.c_str()), c.directory);
        // The narrow form gets the same path as UTF-8 and must agree with the wide one, refusals
        // included.
        EXPECT_EQ(kfFileExistsA(varnik::os::utf16ToUtf8(c.path).c_str()), c.file);
    }
    EXPECT_EQ(kfFileExistsW(nullptr), -10);
    EXPECT_EQ(kfDirectoryExists(nullptr), -10);
    EXPECT_EQ(kfFileExistsA(nullptr), -10);
    // The check of a drive letter alone answers 0 in either letter case, apart from the -104 that
    // paths on that drive get above.
    EXPECT_EQ(kfCheckDriveLetterW(u'C'), 0);
    EXPECT_EQ(kfCheckDriveLetterA('c'), 0);
}

TEST_F(Files, FileSize) {
    spit(at("seven"), "1234567");
    // The 99 is a marker: a size of 0 after the failed call below can only have been written by
    // the call.
    uint32_t size = 99;
    EXPECT_EQ(kfGetFileSizeInBytes(w("seven").c_str(), &size), 0);
    EXPECT_EQ(size, 7u);
    size = 99;
    EXPECT_EQ(kfGetFileSizeInBytes(w("none").c_str(), &size), -100);
    EXPECT_EQ(size, 0u);
    // A path of one character is -109 here, not the -15 of the existence checks.
    EXPECT_EQ(kfGetFileSizeInBytes(u"x", &size), -109);
    EXPECT_EQ(kfGetFileSizeInBytes(w("seven").c_str(), nullptr), -10);
}

TEST_F(Files, CreateDirectories) {
    // A directory that is already there gives 1, a newly made one 0, so a caller that treats every
    // nonzero result as a failure would reject an existing directory.
    EXPECT_EQ(kfCreateNewDirectory(U(dir.string()).c_str()), 1);
    EXPECT_EQ(kfCreateNewDirectory(w("one/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(at("one")));
    // One level is made at most: with "no" missing, "no/parent" fails with -110. Making the levels
    // in between is the work of kfCreatePath.
    EXPECT_EQ(kfCreateNewDirectory(w("no/parent").c_str()), -110);

    // The last part of the path is taken as a file name. For a/b/file.txt the directories a and
    // a/b are made and file.txt is not, and a repeat with both in place is again 0, not the 1 of
    // kfCreateNewDirectory.
    EXPECT_EQ(kfCreatePath(w("a/b/file.txt").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(at("a/b")));
    EXPECT_FALSE(fs::exists(at("a/b/file.txt")));
    EXPECT_EQ(kfCreatePath(w("a/b/file.txt").c_str()), 0);
    // A bare file name lies in the current directory: nothing to create.
    EXPECT_EQ(kfCreatePath(u"nosep.txt"), 0);
    EXPECT_EQ(kfCreatePath(u"x"), 0);
    EXPECT_EQ(kfCreatePath(u""), -15);
    EXPECT_EQ(kfCreatePath(u"/"), -15);
    EXPECT_EQ(kfCreatePath(nullptr), -10);
    EXPECT_EQ(kfCreatePath(std::u16string(260, u'a').c_str()), -16);
    EXPECT_EQ(kfCreatePath(u"c:/a/b.txt"), -104);

    // A relative path whose first level has one character skips that level,
    // so the second level has no parent.
    fs::path old = fs::current_path();
    // The path is relative, so the scratch directory has to be the current one: there "q" is sure
    // to be absent, and anything the call made would be removed with the rest.
    fs::current_path(dir);
    EXPECT_EQ(kfCreatePath(u"q/rr/file"), -110);
    EXPECT_FALSE(fs::exists(at("q")));
    fs::current_path(old);
}

// A regular file where a directory of the path must be: nothing can be made
// there, and nothing is made around it.
TEST_F(Files, FileInTheWayOfAPath) {
    spit(at("file"), "kept");
    struct Case {
        const char* name;
        std::function<int32_t()> call;
    };
    // Wrapping the calls in functions lets different signatures share one loop and one expected
    // code. An existing regular file gives kfCreateNewDirectory -103, not the 1 it returns for an
    // existing directory.
    const Case cases[] = {
        {"kfCreatePath", [&] { return kfCreatePath(w("file/x.csv").c_str()); }},
        {"kfCreatePath deeper", [&] { return kfCreatePath(w("file/sub/x.csv").c_str()); }},
        {"kfCreateNewDirectory", [&] { return kfCreateNewDirectory(w("file").c_str()); }},
        {"kfCreateNewDirectory with separator", [&] { return kfCreateNewDirectory(w("file/").c_str()); }},
        {"kfOpenFile",
         [&] {
             FILE* f = nullptr;
             return kfOpenFile(w("file/x.csv").c_str(), u"w", &f);
         }},
        {"kfWriteFileTextW", [&] { return kfWriteFileTextW(w("file/x.csv").c_str(), u"x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), -103);
        // Checked after each call, because the write modes among them could otherwise have
        // replaced or emptied the file and still returned the right code.
        EXPECT_TRUE(fs::is_regular_file(at("file")));
        EXPECT_EQ(slurp(at("file")), "kept");
    }
}

TEST_F(Files, FourGibibytesAndMore) {
    // resize_file needs an existing file, so an empty one is planted first.
    spit(at("huge"), "");
    fs::resize_file(at("huge"), uint64_t{1} << 32); // sparse: costs no space
    uint32_t size = 99;
    // 2^32 is one more than the 32-bit size can hold. The call reports -111 rather than a size
    // wrapped round to 0 with a result of success.
    EXPECT_EQ(kfGetFileSizeInBytes(w("huge").c_str(), &size), -111);
    EXPECT_EQ(size, 0u) << "the size stays 0";
    char b[4];
    EXPECT_EQ(kfReadFileBinary(w("huge").c_str(), b, 4), -111);
    // 2^32 - 1 is the largest size that fits, so it must pass and come back as 0xFFFFFFFF.
    fs::resize_file(at("huge"), (uint64_t{1} << 32) - 1);
    EXPECT_EQ(kfGetFileSizeInBytes(w("huge").c_str(), &size), 0);
    EXPECT_EQ(size, 0xFFFFFFFFu);
}

TEST_F(Files, OpenChecksPathCharactersAndLength) {
    struct Case {
        std::string rel;
        int32_t code;
    };
    // Of the characters tried here, '<' is the one that is let through, and its case really
    // creates a file. The others are refused with -114.
    const Case cases[] = {
        {"star*.txt", -114}, {"semi;.txt", -114},   {"bar|.txt", -114},   {"gt>.txt", -114},
        {"q?.txt", -114},    {"quote\".txt", -114}, {"colon:.txt", -114}, {"lt<.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        // The pointer starts as a non-null dummy, so finding it null after a refusal proves that
        // the call cleared it.
        FILE* f = reinterpret_cast<FILE*>(1);
        EXPECT_EQ(kfOpenFile(w(c.rel).c_str(), u"w", &f), c.code);
        if (c.code == 0)
            EXPECT_EQ(kfCloseFile(f), 0);
        else
            EXPECT_EQ(f, nullptr);
    }
    FILE* f = nullptr;
    // Without a separator the whole path is a file name, so its colon is refused, unlike the one
    // that comes before the first separator in c:/dir/f.txt below.
    EXPECT_EQ(kfOpenFile(u"nosep:x", u"w", &f), -114);
    EXPECT_EQ(kfOpenFile(nullptr, u"w", &f), -10);
    EXPECT_EQ(kfOpenFile(w("x").c_str(), nullptr, &f), -10);
    EXPECT_EQ(kfOpenFile(w("x").c_str(), u"w", nullptr), -10);
    // Empty text is -14 and a null pointer -10, for the path and the mode alike.
    EXPECT_EQ(kfOpenFile(u"", u"w", &f), -14);
    EXPECT_EQ(kfOpenFile(w("x").c_str(), u"", &f), -14);
    EXPECT_EQ(kfOpenFile((U(dir.string()) + u"/" + std::u16string(260, u'n')).c_str(), u"w", &f), -16);
    EXPECT_EQ(kfOpenFile(w("missing").c_str(), u"r", &f), -100);
    EXPECT_EQ(kfCloseFile(nullptr), -10);
    // Bare names open in the current directory, for writing, appending and reading.
    {
        fs::path old = fs::current_path();
        fs::current_path(dir);
        // The order of the modes matters: "w" comes first and creates bare.txt, which "r" then
        // needs, as a read of a missing file is -100.
        for (const char16_t* mode : {u"w", u"a", u"r", u"wt, ccs=UTF-8"}) {
            SCOPED_TRACE(varnik::os::utf16ToUtf8(mode));
            FILE* bare = nullptr;
            EXPECT_EQ(kfOpenFile(u"bare.txt", mode, &bare), 0);
            if (bare) {
                EXPECT_EQ(kfCloseFile(bare), 0);
            }
        }
        EXPECT_TRUE(fs::is_regular_file(dir / "bare.txt"));
        fs::current_path(old);
    }
    // A colon before the first separator passes the character check, so a
    // drive form is refused for its drive.
    EXPECT_EQ(kfOpenFile(u"c:/dir/f.txt", u"w", &f), -104);
    EXPECT_EQ(kfOpenFile(u"c:/dir/f.txt", u"r", &f), -104);
    EXPECT_EQ(kfOpenFile(u"c:/dir:x/f.txt", u"w", &f), -114);
    // A read mode asks for the file before it looks at the encoding.
    EXPECT_EQ(kfOpenFile(w("missing").c_str(), u"r, ccs=utf-8", &f), -100);
    // Once the file is there, the same mode gets as far as its encoding and fails with -118.
    spit(at("present"), "x");
    EXPECT_EQ(kfOpenFile(w("present").c_str(), u"r, ccs=utf-8", &f), -118);
    EXPECT_EQ(f, nullptr);
}

TEST_F(Files, OpenNormalisesTheEncoding) {
    struct Case {
        const char16_t* mode;
        int32_t code;
        const char* start; // the first bytes of the new file
    };
    // The encoding name is matched by letter case: UTF-8 is accepted and utf-8 refused. The three
    // UTF-16 names that pass give the same little-endian mark, and a "ccs" without a value is
    // refused as well.
    const Case cases[] = {
        {u"w, ccs=UTF-8", 0, "\xEF\xBB\xBF"}, {u"w, ccs=UTF-16", 0, "\xFF\xFE"},
        {u"w, ccs=UTF-16LE", 0, "\xFF\xFE"},  {u"w, ccs=UNICODE", 0, "\xFF\xFE"},
        {u"w, ccs=utf-8", -118, nullptr},     {u"w, ccs=UTF-16BE", -118, nullptr},
        {u"w, ccs", -118, nullptr},           {u"w", 0, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(varnik::os::utf16ToUtf8(c.mode));
        // Each case gets a directory of its own that does not exist yet. An accepted write mode
        // has to create it, and a refused one must leave it absent, so the directory shows whether
        // the mode was checked first.
        std::string rel = "enc" + std::to_string(n++) + "/f.txt";
        FILE* f = nullptr;
        EXPECT_EQ(kfOpenFile(w(rel).c_str(), c.mode, &f), c.code);
        if (c.code != 0) {
            EXPECT_FALSE(fs::exists(at(rel).parent_path())) << "a refused mode makes no directory";
            continue;
        }
        // Nothing is written between opening and closing, so the bytes compared next are the mark
        // alone: three for UTF-8, two for UTF-16, none for a plain "w".
        kfCloseFile(f);
        EXPECT_EQ(slurp(at(rel)), c.start);
    }
}

TEST_F(Files, Utf8TextHasByteOrderMarkAndCrLf) {
    std::u16string path = w("t.txt");
    ASSERT_EQ(kfWriteFileTextW(path.c_str(), u"Привет\nline 2\n"), 0);
    EXPECT_EQ(slurp(at("t.txt")), "\xEF\xBB\xBF"
                                  "Привет\r\nline 2\r\n");
    ASSERT_EQ(kfAddTextToFileW(path.c_str(), u"more\n"), 0);
    EXPECT_EQ(slurp(at("t.txt")), "\xEF\xBB\xBF"
                                  "Привет\r\nline 2\r\nmore\r\n")
        << "no second mark on append";

    char16_t buffer[64];
    // Reading undoes what writing did: the mark is dropped and CR LF becomes LF, so the buffer
    // equals the two texts joined.
    ASSERT_EQ(kfReadFileTextW(path.c_str(), buffer, 64), 0);
    EXPECT_EQ(std::u16string(buffer), u"Привет\nline 2\nmore\n");

    // A lone LF reads as LF; 0x1A ends a text read; a lone CR stays.
    spit(at("lf.txt"), "\xEF\xBB\xBF"
                       "a\nb\rc\r\nd\x1A"
                       "hidden");
    ASSERT_EQ(kfReadFileTextW(w("lf.txt").c_str(), buffer, 64), 0);
    EXPECT_EQ(std::u16string(buffer), u"a\nb\rc\nd");

    spit(at("narrow.txt"), "abc\r\ndef");
    char narrow[64];
    ASSERT_EQ(kfReadFileTextA(w("narrow.txt").c_str(), narrow, 64), 0);
    EXPECT_STREQ(narrow, "abc\ndef");
    // Writing replaces the whole old content, and LF becomes CR LF in the narrow form too: "x\ny"
    // is stored as four bytes.
    ASSERT_EQ(kfWriteFileTextA(w("narrow.txt").c_str(), "x\ny"), 0);
    EXPECT_EQ(slurp(at("narrow.txt")), "x\r\ny") << "narrow text gets no mark";
}

TEST_F(Files, TextBufferTooSmallIsFilledAndTerminated) {
    std::u16string path = w("long.txt");
    ASSERT_EQ(kfWriteFileTextW(path.c_str(), u"0123456789"), 0);
    char16_t buffer[6];
    // Filling the buffer with a nonzero pattern makes sure that a terminator found later was put
    // there by the call.
    std::memset(buffer, 0x55, sizeof buffer);
    // Six units hold five characters and the terminator, so the ten digits are cut to "01234" and
    // the result is -15 although the buffer is usable.
    EXPECT_EQ(kfReadFileTextW(path.c_str(), buffer, 6), -15);
    EXPECT_EQ(std::u16string(buffer), u"01234");
    char narrow[4];
    // The narrow read does not strip the mark: its three bytes and the terminator already fill the
    // buffer of four.
    EXPECT_EQ(kfReadFileTextA(path.c_str(), narrow, 4), -15);
    EXPECT_EQ(std::string(narrow), "\xEF\xBB\xBF");
    EXPECT_EQ(kfReadFileTextW(path.c_str(), nullptr, 6), -10);
}

// UTF-16 files are decoded a read at a time: a surrogate pair split by a read
// still makes one character, and a lone surrogate anywhere becomes U+FFFD.
TEST_F(Files, Utf16SurrogatesAcrossReads) {
    struct Case {
        const char* name;
        std::u16string tail;     // written after the padding
        std::u16string expected; // read back after the padding
    };
    // In "two highs" the first high surrogate has no partner and becomes U+FFFD, while the second
    // joins the low one after it. The decoder must therefore not swallow the unit that shows the
    // first to be alone.
    const Case cases[] = {
        {"pair", u"\U0001D11E.", u"\U0001D11E."},
        {"lone high", std::u16string(1, char16_t(0xD834)) + u"x", u"\uFFFDx"},
        {"lone low", std::u16string(1, char16_t(0xDD1E)) + u"x", u"\uFFFDx"},
        {"two highs", std::u16string(2, char16_t(0xD834)) + std::u16string(1, char16_t(0xDD1E)),
         u"\uFFFD\U0001D11E"},
        {"cyrillic", u"Ёж", u"Ёж"},
    };
    for (const Case& c : cases) {
        // Paddings that put the tail's first unit on each side of the first
        // 64 KiB read (the mark takes two bytes of it).
        for (std::size_t pad = 32760; pad <= 32770; ++pad) {
            // The first read has room for 65,536 - 2 = 65,534 bytes, or 32,767 units. With a
            // padding of 32,766 a high surrogate is the last unit of that read and its partner the
            // first of the next.
            const std::u16string text = std::u16string(pad, u'a') + c.tail;
            std::string bytes = "\xFF\xFE";
            // The units are written out by hand, low byte first, so that lone surrogates reach the
            // file unchanged, which a conversion might not allow.
            for (char16_t u : text) {
                bytes.push_back(static_cast<char>(u & 0xFF));
                bytes.push_back(static_cast<char>(u >> 8));
            }
            const std::u16string path = w("split.txt");
            {
                // The inner block closes the stream, and so flushes it, before the library opens
                // the file.
                std::ofstream out(at("split.txt"), std::ios::binary | std::ios::trunc);
                out << bytes;
            }
            FILE* f = nullptr;
            ASSERT_EQ(kfOpenFile(path.c_str(), u"rt, ccs=UNICODE", &f), 0);
            // Sixteen units beyond the padding leave room for the tail and the terminator, so one
            // call returns the whole line. No line end follows it: the end of the file ends the
            // line, and the result is still 0.
            std::vector<char16_t> line(pad + 16);
            ASSERT_EQ(kfReadFromFileW(f, line.data(), int32_t(line.size())), 0) << c.name << " " << pad;
            kfCloseFile(f);
            EXPECT_EQ(std::u16string(line.data()), std::u16string(pad, u'a') + c.expected)
                << c.name << " " << pad;
        }
    }
}

TEST_F(Files, Utf16RoundTrip) {
    std::u16string path = w("u16.txt");
    // The clef lies outside the basic plane and takes two units, so the trip covers a surrogate
    // pair as well.
    const std::u16string text = u"Ёж 𝄞 end";
    FILE* f = nullptr;
    ASSERT_EQ(kfOpenFile(path.c_str(), u"wt, ccs=UTF-16LE", &f), 0);
    EXPECT_EQ(kfWriteIntoFileW(f, (text + u"\n").c_str()), 0);
    EXPECT_EQ(kfWriteIntoFileFlushW(f, u"second\n"), 0);
    ASSERT_EQ(kfCloseFile(f), 0);

    std::string bytes = slurp(at("u16.txt"));
    // Must stop the test on failure: the size is unsigned, and subtracting 2 from less would wrap
    // to a huge length below.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string stored((bytes.size() - 2) / 2, u'\0');
    // The bytes are copied as they lie, so the comparison relies on the machine's own byte order
    // being little-endian like the file's.
    std::memcpy(stored.data(), bytes.data() + 2, stored.size() * 2);
    EXPECT_EQ(stored, text + u"\r\nsecond\r\n");

    ASSERT_EQ(kfOpenFile(path.c_str(), u"rt, ccs=UNICODE", &f), 0);
    char16_t line[64];
    ASSERT_EQ(kfReadFromFileW(f, line, 64), 0);
    EXPECT_EQ(std::u16string(line), text + u"\n");
    // Room for four takes three characters and the terminator. The rest of the line stays in the
    // stream, so the next read yields "ond\n" and not the line after it.
    ASSERT_EQ(kfReadFromFileW(f, line, 4), 0);
    EXPECT_EQ(std::u16string(line), u"sec");
    ASSERT_EQ(kfReadFromFileW(f, line, 64), 0);
    EXPECT_EQ(std::u16string(line), u"ond\n");
    EXPECT_EQ(kfReadFromFileW(f, line, 64), -113);
    kfCloseFile(f);

    // A buffer of one character reads nothing and takes nothing from the stream,
    // in both forms; at the end the buffer is left alone.
    ASSERT_EQ(kfOpenFile(path.c_str(), u"rt, ccs=UTF-16LE", &f), 0);
    // The '#' tells a buffer that was written from one that was left alone: a buffer of one gets
    // its terminator, a read at the end changes nothing.
    line[0] = u'#';
    EXPECT_EQ(kfReadFromFileW(f, line, 1), 0);
    EXPECT_EQ(line[0], u'\0');
    ASSERT_EQ(kfReadFromFileW(f, line, 64), 0);
    EXPECT_EQ(std::u16string(line), text + u"\n");
    char narrow[4] = "#";
    EXPECT_EQ(kfReadFromFileA(f, narrow, 1), 0);
    EXPECT_EQ(narrow[0], '\0');
    // Getting the whole second line here shows that the two reads of size one moved nothing, and
    // it brings the stream to its end for the check that follows.
    ASSERT_EQ(kfReadFromFileW(f, line, 64), 0);
    line[0] = u'#';
    EXPECT_EQ(kfReadFromFileW(f, line, 64), -113);
    EXPECT_EQ(line[0], u'#');
    kfCloseFile(f);

    // A UTF-8 mark wins over the mode's encoding.
    ASSERT_EQ(kfWriteFileTextW(w("u8.txt").c_str(), u"Ёж\n"), 0);
    ASSERT_EQ(kfOpenFile(w("u8.txt").c_str(), u"rt, ccs=UTF-16LE", &f), 0);
    ASSERT_EQ(kfReadFromFileW(f, line, 64), 0);
    EXPECT_EQ(std::u16string(line), u"Ёж\n");
    kfCloseFile(f);
}

TEST_F(Files, BinaryWholeFile) {
    std::u16string path = w("b.bin");
    // The length is given because the data begins with a zero byte. LF and 0x1A are in it since
    // text mode would change the one and stop at the other.
    const std::string data("\x00\x01\n\x1A\xFF", 5);
    ASSERT_EQ(kfWriteFileBinary(path.c_str(), data.data(), 5), 0);
    EXPECT_EQ(slurp(at("b.bin")), data);
    char buffer[8] = {};
    // The file has five bytes and the buffer four, so the call is refused with -112 instead of
    // giving a part.
    EXPECT_EQ(kfReadFileBinary(path.c_str(), buffer, 4), -112);
    FILE* held = nullptr;
    ASSERT_EQ(kfOpenFileDeny(path.c_str(), u"rb", &held), 0);
    EXPECT_EQ(kfReadFileBinary(path.c_str(), buffer, 4), -112) << "the size is checked before any open";
    // With room enough the call gets past the size check and meets the hold, hence -106.
    EXPECT_EQ(kfReadFileBinary(path.c_str(), buffer, 5), -106);
    kfCloseFile(held);
    EXPECT_EQ(kfReadFileBinary(path.c_str(), buffer, 5), 0);
    EXPECT_EQ(std::string(buffer, 5), data);
    EXPECT_EQ(kfReadFileBinary(w("none").c_str(), buffer, 5), -100);
    EXPECT_EQ(kfReadFileBinary(path.c_str(), nullptr, 5), -10);

    // A count of 0 is refused before the file is touched.
    EXPECT_EQ(kfWriteFileBinary(path.c_str(), data.data(), 0), -108);
    EXPECT_EQ(slurp(at("b.bin")), data);
    EXPECT_EQ(kfWriteFileBinary(path.c_str(), nullptr, 5), -10);
}

TEST_F(Files, StreamReadsAndWrites) {
    std::u16string path = w("s.bin");
    FILE* f = nullptr;
    ASSERT_EQ(kfOpenFile(path.c_str(), u"wb", &f), 0);
    // A count of 0 is -18 for the stream calls, not the -108 of kfWriteFileBinary.
    EXPECT_EQ(kfWriteIntoFileB(f, "abc", 0), -18);
    EXPECT_EQ(kfWriteIntoFileB(f, "abc\n", 4), 0);
    EXPECT_EQ(kfWriteIntoFileA(f, "line\n"), 0);
    EXPECT_EQ(kfWriteIntoFileA(f, ""), -14);
    EXPECT_EQ(kfWriteIntoFileW(f, u""), -14);
    EXPECT_EQ(kfWriteIntoFileA(nullptr, "x"), -10);
    EXPECT_EQ(kfWriteIntoFileB(f, nullptr, 1), -10);
    ASSERT_EQ(kfCloseFile(f), 0);
    // In binary mode LF is stored as it is, even through the narrow text call.
    EXPECT_EQ(slurp(at("s.bin")), "abc\nline\n");

    ASSERT_EQ(kfOpenFile(path.c_str(), u"rb", &f), 0);
    char b[16];
    EXPECT_EQ(kfReadFromFileB(f, b, 0), -18);
    // Takes exactly the first four bytes, so the line read below starts at "line\n".
    EXPECT_EQ(kfReadFromFileB(f, b, 4), 0);
    EXPECT_EQ(std::string(b, 4), "abc\n");
    char line[16];
    EXPECT_EQ(kfReadFromFileA(f, line, 16), 0);
    EXPECT_STREQ(line, "line\n");
    std::strcpy(line, "untouched");
    EXPECT_EQ(kfReadFromFileA(f, line, 16), -113);
    EXPECT_STREQ(line, "untouched");
    EXPECT_EQ(kfReadFromFileB(f, b, 1), -113);
    kfCloseFile(f);

    ASSERT_EQ(kfOpenFile(path.c_str(), u"rb", &f), 0);
    // The file holds nine bytes. Asking for ten gives -109, which differs from the -113 of a read
    // that starts at the end.
    EXPECT_EQ(kfReadFromFileB(f, b, 10), -109) << "a short read";
    kfCloseFile(f);
}

TEST_F(Files, ShareFlagsAmongOpens) {
    std::u16string path = w("shared.txt");
    spit(at("shared.txt"), "data");
    struct Case {
        int32_t firstShare;
        const char16_t* firstMode;
        const char16_t* secondMode;
        int32_t secondShare;
        int32_t expected;
    };
    // By these cases a first open with 0x10 keeps out readers and appenders, 0x20 appenders and
    // 0x30 readers, while 0x40 keeps out neither. The check also runs the other way: a second open
    // with 0x20 is refused while the first one appends, since it would deny what is already going
    // on.
    const Case cases[] = {
        {0x10, u"r", u"r", 0x40, -106}, {0x10, u"r", u"a", 0x40, -106}, {0x20, u"r", u"r", 0x40, 0},
        {0x20, u"r", u"a", 0x40, -106}, {0x30, u"a", u"r", 0x40, -106}, {0x30, u"a", u"a", 0x40, 0},
        {0x40, u"a", u"r", 0x20, -106}, {0x40, u"r", u"r", 0x30, -106}, {0x40, u"r", u"r", 0x20, 0},
        {0x40, u"r", u"r", 0x40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstShare << " then " << c.secondShare);
        FILE* first = nullptr;
        FILE* second = nullptr;
        ASSERT_EQ(kfOpenFileEx(path.c_str(), c.firstMode, c.firstShare, &first), 0);
        EXPECT_EQ(kfOpenFileEx(path.c_str(), c.secondMode, c.secondShare, &second), c.expected);
        if (second) kfCloseFile(second);
        // Each pass must release its streams, or the hold would make the first open of the next
        // case fail.
        kfCloseFile(first);
    }
    FILE* f = nullptr;
    ASSERT_EQ(kfOpenFileDeny(path.c_str(), u"r", &f), 0);
    EXPECT_EQ(kfIsFileEmptyW(path.c_str(), false), -106);
    uint32_t size = 0;
    // The size variable serves as a buffer of four bytes, just the length of "data", so the -106
    // comes from the hold and not from the size check.
    EXPECT_EQ(kfReadFileBinary(path.c_str(), &size, 4), -106);
    kfCloseFile(f);
    EXPECT_EQ(kfIsFileEmptyW(path.c_str(), false), 0) << "the hold ends with the close";
    // Nothing holds the file at this point: the share value 0x99 is itself refused, with the same
    // code as a conflict.
    EXPECT_EQ(kfOpenFileEx(path.c_str(), u"r", 0x99, &f), -106);

    // A write open that is refused must not have truncated the file first.
    ASSERT_EQ(kfOpenFileDeny(path.c_str(), u"r", &f), 0);
    const char x = 'x';
    EXPECT_EQ(kfWriteFileBinary(path.c_str(), &x, 1), -106);
    kfCloseFile(f);
    EXPECT_EQ(slurp(at("shared.txt")), "data");
}

} // namespace
