// CFolderDialog's buffers, rules and copies (no display needed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "holmarui/FolderDialog.h"
#include "varnik/os/text.h"

namespace {

namespace fs = std::filesystem;

std::u16string U(const std::string& s) {
    return varnik::os::utf8ToUtf16(s);
}

// Each test gets a temporary directory of its own holding "data" and "other". Nothing creates
// "missing", so that name stands for a folder that does not exist.
class FolderDialog : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = std::string(std::getenv("VARNIK_DATA_DIR")) + "/fd-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // storage, and base holds the real name afterwards.
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        dir = base;
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "other");
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns a temporary string. Passing its c_str() straight to the dialog works because the
    // dialog copies the text before the full expression ends.
    std::u16string w(const std::string& rel) const { return U((dir / rel).string()); }
    fs::path dir;
};

TEST_F(FolderDialog, StartsEmptyAndTakesOnlyExistingFolders) {
    CFolderDialog d;
    EXPECT_EQ(std::u16string(d.GetTitle()), u"");
    EXPECT_EQ(std::u16string(d.GetSelectedFolder()), u"");
    EXPECT_FALSE(d.IsRootSet());

    // The two folders are judged separately: the missing root is refused while the existing start
    // folder is kept.
    CFolderDialog e(u"Выбор", w("data").c_str(), w("missing").c_str());
    EXPECT_EQ(std::u16string(e.GetTitle()), u"Выбор");
    EXPECT_EQ(std::u16string(e.GetRootFolder()), w("data")) << "the start folder, not the root";
    EXPECT_FALSE(e.IsRootSet());
    e.SetCurFolder(w("missing").c_str());
    EXPECT_EQ(std::u16string(e.GetSelectedFolder()), w("data")) << "a missing folder changes nothing";
    e.SetCurFolder(nullptr);
    EXPECT_EQ(std::u16string(e.GetSelectedFolder()), w("data"));
    e.SetRootFolder(w("other").c_str());
    EXPECT_TRUE(e.IsRootSet());
    e.SetRootFolder(w("missing").c_str());
    EXPECT_FALSE(e.IsRootSet()) << "a missing root clears the root";
    e.SetTitle(nullptr);
    EXPECT_EQ(std::u16string(e.GetTitle()), u"Выбор");
}

TEST_F(FolderDialog, LongTitleIsCut) {
    // 300 characters go into a buffer of 260 units, one of which is the terminator, so 259 remain.
    std::u16string title(300, u'Т');
    CFolderDialog d(title.c_str());
    EXPECT_EQ(std::u16string(d.GetTitle()), title.substr(0, 259));
}

TEST_F(FolderDialog, TrailingSeparator) {
    struct Case {
        std::u16string folder, selected;
    };
    // A folder without a slash gains one, a folder with one does not get a second, and "/" stays
    // "/".
    const Case cases[] = {{w("data"), w("data") + u"/"}, {w("data") + u"/", w("data") + u"/"}, {u"/", u"/"}};
    for (const Case& c : cases) {
        CFolderDialog d(nullptr, c.folder.c_str());
        EXPECT_EQ(std::u16string(d.GetSelectedFolder()), c.folder) << "without the option";
        d.m_bAddBackslash = true;
        EXPECT_EQ(std::u16string(d.GetSelectedFolder()), c.selected);
        // Asked after GetSelectedFolder has added its slash, this shows that the stored folder was
        // not altered by it.
        EXPECT_EQ(std::u16string(d.GetRootFolder()), c.folder);
    }
    // An empty selection must stay empty: with a slash added, no choice would read as the root
    // directory.
    CFolderDialog empty;
    empty.m_bAddBackslash = true;
    EXPECT_EQ(std::u16string(empty.GetSelectedFolder()), u"");
}

// Covers both ways of copying, assignment to an existing dialog and copy construction, and checks
// the texts, the root flag and an option.
TEST_F(FolderDialog, CopiesAreDeep) {
    auto* original = new CFolderDialog(u"title", w("data").c_str(), w("other").c_str());
    original->m_bAddBackslash = true;
    CFolderDialog assigned;
    assigned = *original;
    auto* copied = new CFolderDialog(*original);
    copied->SetTitle(u"changed");
    EXPECT_EQ(std::u16string(original->GetTitle()), u"title");
    EXPECT_EQ(std::u16string(assigned.GetTitle()), u"title");
    EXPECT_TRUE(assigned.IsRootSet());
    EXPECT_TRUE(assigned.m_bAddBackslash);
    const char16_t* before = original->GetSelectedFolder();
    delete original; // each copy keeps buffers of its own
    // Had the copies shared buffers with the original, these calls would read freed memory.
    EXPECT_EQ(std::u16string(copied->GetSelectedFolder()), w("data") + u"/");
    EXPECT_EQ(std::u16string(assigned.GetSelectedFolder()), w("data") + u"/");
    EXPECT_NE(before, assigned.GetSelectedFolder());
    delete copied;
}

// This test creates no wxApp, so DoModal skips the dialog. The start folder is valid, yet it is
// emptied as after a real cancel.
TEST_F(FolderDialog, WithoutAnApplicationDoModalCancels) {
    CFolderDialog d(u"t", w("data").c_str());
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_EQ(std::u16string(d.GetSelectedFolder()), u"");
}

} // namespace
