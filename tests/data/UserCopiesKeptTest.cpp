// Copies people keep beside their library, its backups and their
// configuration, under names of their own (random-looking ones among them),
// outlive every start, read and save: only the program's own temporary
// files are ever taken for leftovers.
#include "CfgTestEnv.h"
#include "LibTestSupport.h"

#include "data/TEngineLibrary.h"

#include <filesystem>
#include <string>
#include <vector>

namespace usercopies {

using Bytes = std::vector<std::uint8_t>;

class UserCopiesKeptTest : public cfgtest::CfgEnvTest {};

libtest::Item QuoNamed(const std::string& name, int type, std::int16_t version) {
    return {1100, type, name,   libtest::EffectBody(libtest::QuoBlock(type), libtest::Display{}, 1),
            0,    0,    version};
}

TEST_F(UserCopiesKeptTest, CopiesUnderNamesOfTheirOwnOutliveStartsReadsAndSaves) {
    const std::string user = UserFolder();
    // The installed library holds an item the user's lacks: the start merges
    // it, rotating the backups.
    engine->sharedFolder = Path("shared/QuorelSS/");
    libtest::LibraryFile installed;
    installed.items = {QuoNamed("Mine", 30, 57), QuoNamed("New", 40, 57)};
    WriteBytes(engine->sharedFolder + "BrvLib.qlb", installed.Build());
    libtest::LibraryFile own;
    own.version = 56;
    own.items = {QuoNamed("Mine", 30, 50)};
    const Bytes ownBytes = own.Build();
    WriteBytes(user + "QuoLib.qlb", ownBytes);
    for (const char letter : {'x', 'y', 'z'})
        WriteBytes(user + "QuoLib" + letter + ".qlb", {std::uint8_t(letter)});
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    std::string configuration = user + "Quorella.qfg";
    ASSERT_TRUE(rec.WriteConfigFile(configuration));

    const char* const bases[] = {"QuoLib.qlb", "QuoLibx.qlb", "QuoLiby.qlb", "QuoLibz.qlb", "Quorella.qfg"};
    const char* const endings[] = {".Copy01", ".BAK001", ".Old123", ".2024Q1", ".V2Copy", ".backup", ".orig"};
    std::vector<std::string> copies;
    for (const char* base : bases)
        for (const char* ending : endings) {
            copies.push_back(user + base + ending);
            WriteBytes(copies.back(), {'m', 'i', 'n', 'e'});
        }
    const auto expectKept = [&](const char* when) {
        for (const std::string& copy : copies)
            EXPECT_EQ(ReadBytes(copy), (Bytes{'m', 'i', 'n', 'e'})) << when << ": " << copy;
    };

    TEngineLibrary library(*engine);
    library.OpenEffectLibrary();
    library.CloseEffectLibrary();
    ASSERT_EQ(ReadBytes(user + "QuoLibx.qlb"), ownBytes) << "the start merged";
    expectKept("a start");

    TCfgRec back(engine.get());
    ASSERT_TRUE(back.ReadConfigFile(configuration));
    expectKept("a read");
    ASSERT_TRUE(back.WriteConfigFile(configuration));
    expectKept("a save");
    std::string savedAs = user + "Other.qfg";
    ASSERT_TRUE(back.WriteConfigFile(savedAs));
    expectKept("a save as");
}

} // namespace usercopies
