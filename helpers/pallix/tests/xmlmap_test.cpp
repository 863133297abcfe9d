// The conversion file: lookups, reload on a later time, and the entries that
// stay in use when a replacement cannot be used.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "pallix.h"
#include "varnik/os/pathlib.h"

namespace fs = std::filesystem;

namespace {

class ConversionFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<wchar_t> buffer(4096);
        ASSERT_EQ(kpQueryDirCorrect(buffer.data(), static_cast<int32_t>(buffer.size())), 0);
        const std::wstring dir(buffer.data());
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(dir.back(), L'/');
        directory = fs::path(dir);
        fs::create_directories(directory);
        file = directory / "ConvertUnits.xml";
        fs::remove(file);
    }
    // Each install gets a later modification time than any before it in this
    // process, whatever the clock's granularity.
    void install(const char* fixture) {
        fs::copy_file(fs::path(PALLIX_TEST_DATA) / fixture, file, fs::copy_options::overwrite_existing);
        static auto next = fs::file_time_type::clock::now() + std::chrono::hours(1);
        next += std::chrono::seconds(10);
        fs::last_write_time(file, next);
    }
    int32_t lookup(const char16_t* unit, uint32_t size = 40) {
        factor = -7;
        return kvConvertUnitByXML(unit, buffer, size, &factor);
    }
    std::u16string text() const { return buffer; }

    fs::path directory;
    fs::path file;
    char16_t buffer[40] = {};
    float factor = 0;
};

TEST_F(ConversionFile, NoFile) {
    EXPECT_EQ(lookup(u"мм/с"), kvErrorNoFile);
    EXPECT_EQ(text(), u"мм/с");
    EXPECT_EQ(factor, 1);
}

TEST_F(ConversionFile, Entries) {
    install("basic.xml");
    EXPECT_EQ(lookup(u"мм/с"), kvOk); // the first lookup after the load already answers
    EXPECT_EQ(text(), u"м/с");
    EXPECT_FLOAT_EQ(factor, 0.001f);
    EXPECT_EQ(lookup(u"inch"), kvOk);
    EXPECT_EQ(text(), u"мм");
    EXPECT_FLOAT_EQ(factor, 25.4f);
    EXPECT_EQ(lookup(u"mile"), kvErrorNotInFile); // different groups: skipped
    EXPECT_EQ(text(), u"mile");
    EXPECT_EQ(factor, 1);
    EXPECT_EQ(lookup(u"dup"), kvOk);
    EXPECT_EQ(text(), u"first");
    EXPECT_FLOAT_EQ(factor, 2);
    EXPECT_EQ(lookup(u"m^2"), kvOk);
    EXPECT_EQ(text(), u"cm²");
    EXPECT_EQ(lookup(u"m²"), kvOk);
    EXPECT_FLOAT_EQ(factor, 10000);
    EXPECT_EQ(lookup(u"long", 10), kvOk);
    EXPECT_FLOAT_EQ(factor, 1.5f); // the leading number of "1.5 per unit"
    EXPECT_EQ(lookup(u"long", 9), kvErrorSmall);
    EXPECT_EQ(text(), u"long");
    EXPECT_EQ(lookup(u"longer", 4), kvErrorNotInFile);
    EXPECT_EQ(text(), u"lon");
    EXPECT_EQ(lookup(u"atm"), kvOk); // element names are not checked; "zero" takes the table factor
    EXPECT_FLOAT_EQ(factor, 0.980665f);
}

TEST_F(ConversionFile, ArgumentErrors) {
    install("basic.xml");
    EXPECT_EQ(kvConvertUnitByXML(nullptr, buffer, 40, &factor), kvErrorNull);
    EXPECT_EQ(factor, 1);
    EXPECT_EQ(kvConvertUnitByXML(u"inch", nullptr, 40, &factor), kvErrorNull);
    buffer[0] = u'q';
    EXPECT_EQ(lookup(u"inch", 0), kvErrorSmall);
    EXPECT_EQ(buffer[0], u'q');
    EXPECT_EQ(lookup(u""), kvErrorSmall);
    EXPECT_EQ(text(), u"");
}

TEST_F(ConversionFile, MalformedReplacementKeepsTheOldEntries) {
    install("basic.xml");
    ASSERT_EQ(lookup(u"inch"), kvOk);
    install("malformed.xml.bad");
    EXPECT_EQ(lookup(u"inch"), kvErrorXml);
    EXPECT_EQ(text(), u"inch");
    EXPECT_EQ(lookup(u"inch"), kvOk); // not tried again until it changes
    EXPECT_EQ(text(), u"мм");
    install("second.xml");
    EXPECT_EQ(lookup(u"inch"), kvOk);
    EXPECT_EQ(text(), u"см");
    EXPECT_EQ(lookup(u"dup"), kvErrorNotInFile);
}

TEST_F(ConversionFile, WrongRootKeepsTheOldEntries) {
    install("basic.xml");
    ASSERT_EQ(lookup(u"inch"), kvOk);
    install("wrong_root.xml");
    EXPECT_EQ(lookup(u"inch"), kvErrorNotInFile);
    EXPECT_EQ(lookup(u"inch"), kvOk);
    EXPECT_FLOAT_EQ(factor, 25.4f);
}

TEST_F(ConversionFile, FileWithoutUsableEntries) {
    install("refused_only.xml");
    EXPECT_EQ(lookup(u"mile"), kvErrorNotInFile);
    EXPECT_EQ(lookup(u"mile"), kvErrorZero); // loaded once, nothing in the map
}

TEST_F(ConversionFile, NameMatchesInCase) {
    fs::copy_file(fs::path(PALLIX_TEST_DATA) / "basic.xml", directory / "convertunits.xml");
    EXPECT_EQ(lookup(u"inch"), kvErrorNoFile);
}

} // namespace
