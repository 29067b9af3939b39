// Fuzz target: the configuration file (.qfg) reader. A file that reads is
// written back; what was written reads to a record that writes the same
// bytes again.
#include "FuzzData.h"

#include "data/TCfgRec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TEngine& engine = FuzzData::Engine();
    const std::string folder = FuzzData::Root() + "/";
    const std::string input = folder + "input.qfg";
    if (!FuzzInput::Store(input, data, size)) return 0;
    TCfgRec record(&engine);
    if (!record.ReadConfigFile(input)) return 0;
    std::string first = folder + "first.qfg";
    FuzzData::Require(record.WriteConfigFile(first));
    TCfgRec again(&engine);
    FuzzData::Require(again.ReadConfigFile(first));
    std::string second = folder + "second.qfg";
    FuzzData::Require(again.WriteConfigFile(second));
    FuzzData::Require(FuzzData::ReadBytes(first) == FuzzData::ReadBytes(second));
    return 0;
}
