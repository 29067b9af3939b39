// The notes of old bytes kept beside their file hold any name a file may
// have (markup, tabs, line breaks, bytes that are no characters) and give it
// back whole; the text the user is shown names each file whole, every
// character of it visible and none acting.
#include "platform/TFileOverlay.h"
#include "platform/TKeptOldBytes.h"
#include "support/DataHomeFolder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string BytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Names a user's file may have that the old notes and the old warning
// broke: markup (a name holds no slash, so no closing tags), a tab and a
// line break (the old notes' separators), bytes that are not UTF-8, the
// escape's own sign.
const std::vector<std::string>& HardNames() {
    static const std::vector<std::string> names = {
        "<b>bold.qfg",     "<font color=red size=7>BIG.qfg", "tab\there.qfg",
        "line\nbreak.qfg", "not utf-8 \xE9\xFF\xC3.qfg",     "%41%zz%.qfg",
        "\r\x01\x7F.qfg",  "all <b>\t\n\xE9 %0A.qfg",
    };
    return names;
}

class KeptOldBytesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.IsValid());
        root_ = home_.Root();
        fs::create_directories(Folder());
    }

    std::string Folder() const { return root_ + "/work/"; }
    std::string NotesFolder() const { return root_ + "/data/QuorelSS/"; }

    // Keeps a copy holding bytes as the old bytes of the file named name in
    // the work folder; the note it made is the test's to take.
    bool Keep(const std::string& name, const std::string& bytes) {
        TFileOverlay old(-1, 0);
        old.Put(0, bytes.data(), bytes.size());
        return TKeptOldBytes::Keep(old, Folder() + name);
    }

  private:
    testsupport::DataHomeFolder home_;
    std::string root_;
};

TEST_F(KeptOldBytesTest, ANoteGivesBackEveryNameWholeAndOnce) {
    for (std::size_t i = 0; i < HardNames().size(); ++i)
        ASSERT_TRUE(Keep(HardNames()[i], "old bytes " + std::to_string(i))) << i;
    const std::vector<TKeptOldBytes::Note> notes = TKeptOldBytes::Take();
    ASSERT_EQ(notes.size(), HardNames().size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::string file = Folder() + HardNames()[i];
        EXPECT_EQ(notes[i].file, file) << i;
        EXPECT_EQ(notes[i].kept, file + TKeptOldBytes::kSuffix) << i;
        EXPECT_EQ(BytesOf(notes[i].kept), "old bytes " + std::to_string(i)) << i;
    }
    EXPECT_TRUE(TKeptOldBytes::Take().empty()) << "told once";
}

// A crash while a note was appended leaves its line cut short: the next
// note still reads, the cut one is passed over, not read as a wrong name.
TEST_F(KeptOldBytesTest, ALineCutShortLeavesTheNextNoteWhole) {
    fs::create_directories(NotesFolder());
    PutBytes(NotesFolder() + TKeptOldBytes::kNotesName, "\n/gone/kept.qfg.unsaved-old-bytes\t/gone/ke");
    ASSERT_TRUE(Keep("line\nbreak.qfg", "old"));
    const std::vector<TKeptOldBytes::Note> notes = TKeptOldBytes::Take();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front().file, Folder() + "line\nbreak.qfg");
}

// Notes another copy adds while this start takes them: each is told once,
// none lost between the taking and the adding.
TEST_F(KeptOldBytesTest, NotesAddedWhileAStartTakesThemAreEachToldOnce) {
    constexpr int kNotes = 300;
    const pid_t adder = ::fork();
    if (adder == 0) {
        for (int i = 0; i < kNotes; ++i)
            if (!Keep("n" + std::to_string(i), "x")) ::_exit(1);
        ::_exit(0);
    }
    std::set<std::string> told;
    int twice = 0;
    int status = 0;
    for (bool done = false; !done;) {
        done = ::waitpid(adder, &status, WNOHANG) == adder;
        for (const TKeptOldBytes::Note& note : TKeptOldBytes::Take())
            twice += told.insert(note.file).second ? 0 : 1;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(told.size(), std::size_t(kNotes));
    EXPECT_EQ(twice, 0);
}

// Notes an earlier version left (a line each, split at a tab) are still told.
TEST_F(KeptOldBytesTest, NotesOfTheEarlierFormatAreStillTold) {
    fs::create_directories(NotesFolder());
    PutBytes(NotesFolder() + TKeptOldBytes::kOldNotesName,
             "/home/u/a.qfg.unsaved-old-bytes\t/home/u/a.qfg\n"
             "/home/u/b c.qfg.unsaved-old-bytes-2\t/home/u/b c.qfg\n");
    ASSERT_TRUE(Keep("new.qfg", "old"));
    const std::vector<TKeptOldBytes::Note> notes = TKeptOldBytes::Take();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].file, "/home/u/a.qfg");
    EXPECT_EQ(notes[0].kept, "/home/u/a.qfg.unsaved-old-bytes");
    EXPECT_EQ(notes[1].file, "/home/u/b c.qfg");
    EXPECT_EQ(notes[1].kept, "/home/u/b c.qfg.unsaved-old-bytes-2");
    EXPECT_EQ(notes[2].file, Folder() + "new.qfg");
    EXPECT_FALSE(fs::exists(NotesFolder() + TKeptOldBytes::kOldNotesName));
    EXPECT_TRUE(TKeptOldBytes::Take().empty()) << "told once";
}

struct ShownCase {
    const char* name;
    std::string bytes;
    QString shown;
};

void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << c.name;
}

class ShownName : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownName, ShowsEveryCharacterAndActsOnNone) {
    EXPECT_EQ(TKeptOldBytes::ShownName(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownName,
    ::testing::Values(
        ShownCase{"markup_as_it_is", "/h/<font color=red size=7>x</font>",
                  QStringLiteral("/h/<font color=red size=7>x</font>")},
        ShownCase{"a_tab_and_line_breaks", "a\tb\nc\rd", QStringLiteral("a\\tb\\nc\\rd")},
        ShownCase{"other_control_bytes", std::string("a\0b\x1B[31m\x7F", 9),
                  QStringLiteral("a<U+0000>b<U+001B>[31m<U+007F>")},
        ShownCase{"utf8_as_its_characters", "caf\xC3\xA9 \xE2\x82\xAC", QStringLiteral("caf\u00E9 \u20AC")},
        ShownCase{"bytes_no_character_each_its_value", "a\xE9z\xFF\xED\xA0\x80\xC0\xAF",
                  QStringLiteral("a\\xE9z\\xFF\\xED\\xA0\\x80\\xC0\\xAF")},
        // The escapes' own signs, so no name shows as another does.
        ShownCase{"a_backslash_doubled", "a\\tb\\xE9", QStringLiteral("a\\\\tb\\\\xE9")},
        ShownCase{"a_code_point_sign_as_its_code_point", "x<U+202E>y<b>",
                  QStringLiteral("x<U+003C>U+202E>y<b>")},
        // A change of writing direction would show the name's end reversed;
        // a C1 control and a line separator would act in the text.
        ShownCase{"direction_and_separators", "x\xE2\x80\xAEgpj.exe\xC2\x85y\xE2\x80\xA8z",
                  QStringLiteral("x<U+202E>gpj.exe<U+0085>y<U+2028>z")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeptOldBytesText, NamesEachFileAndItsKeptCopyWholeOnALineOfItsOwn) {
    const std::vector<TKeptOldBytes::Note> notes = {
        {"/h/<b>a\tb</b>\n\xE9.qfg", "/h/<b>a\tb</b>\n\xE9.qfg.unsaved-old-bytes"},
        {"/h/plain.qfg", "/d/plain.qfg.unsaved-old-bytes-2"}};
    EXPECT_EQ(TKeptOldBytes::Text(notes),
              QStringLiteral("A save of /h/<b>a\\tb</b>\\n\\xE9.qfg was cut short, and the file was "
                             "changed since: its old bytes could not go back and are kept in "
                             "/h/<b>a\\tb</b>\\n\\xE9.qfg.unsaved-old-bytes.\n"
                             "A save of /h/plain.qfg was cut short, and the file was changed since: its old "
                             "bytes could not go back and are kept in /d/plain.qfg.unsaved-old-bytes-2."));
    EXPECT_TRUE(TKeptOldBytes::Text({}).isEmpty());
}

} // namespace
