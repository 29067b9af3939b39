#include "data/TLibMerge.h"

#include "data/TEffLibrary.h"
#include "data/TFileCopy.h"
#include "data/TLibRepair.h"
#include "engine/TActStr.h"
#include "engine/TBinFile.h"
#include "engine/TEngineState.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Items stored before this version carry no usable version of their own.
constexpr int kFirstVersionedItem = 51;

bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    return fs::equivalent(fs::u8path(a), fs::u8path(b), error);
}

// A private work file in the temporary folder: made with a name no one else
// holds, removed when the merge ends.
class WorkFile {
  public:
    explicit WorkFile(const std::string& folder) {
        std::string pattern = folder + "mrglibXXXXXX.tmp";
        const int fd = mkstemps(pattern.data(), 4);
        if (fd < 0) return;
        ::close(fd);
        path_ = pattern;
    }
    ~WorkFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

} // namespace

TLibMerge::TLibMerge(TEngineState& engine, TLibState& library, TWindowLink* link)
    : engine_(engine), library_(library), link_(link) {}

int TLibMerge::Run(int userVersion, const std::string& other, bool mark) {
    TLibState& lib = library_;
    std::error_code error;
    if (other.empty() || !fs::is_regular_file(fs::u8path(other), error) || SameFile(other, lib.path))
        return 0;
    TBinFile source;
    if (!source.OpenRead(other)) return 0;
    TEffLibrary library(engine_, library_, link_);
    for (int s = 0; s < TEffLibrary::kSections; ++s) {
        library.LoadSection(s);
        if (!lib.loaded[std::size_t(s)]) return 0;
    }

    // Collect the offsets of the items to copy, section by section.
    std::array<std::vector<std::int32_t>, TEffLibrary::kSections> chosen;
    bool failed = false;
    TLibHeader header;
    if (!source.ReadBytes(header.Data(), header.kSize)) failed = true;
    const std::int32_t sections =
        failed ? 0 : std::min(header.SectionCount(), std::int32_t(TEffLibrary::kSections));
    const std::int64_t sourceSize = source.Size();
    for (int i = 0; i < sections && !failed; ++i) {
        TLibSection sectionHeader;
        const std::int64_t at = kLibHeaderSize + std::int64_t(i) * kLibSectionSize;
        if (!source.Seek(at) || !source.ReadBytes(sectionHeader.Data(), sectionHeader.kSize)) {
            failed = true;
            break;
        }
        const int section = TEffLibrary::SectionOf(sectionHeader.Family());
        if (section < 0) continue;
        const std::size_t s = std::size_t(section);
        std::int32_t offset = sectionHeader.FirstItem();
        if (offset < 1 || sectionHeader.ItemCount() < 1) continue;
        std::set<std::int32_t> visited;
        for (std::int32_t k = 0; k < sectionHeader.ItemCount() && offset >= 1; ++k) {
            TLibItemHead head;
            if (!visited.insert(offset).second || std::int64_t(offset) + kLibItemHeadSize > sourceSize ||
                !source.Seek(offset) || !source.ReadBytes(head.Data(), head.kSize)) {
                failed = true;
                break;
            }
            const int version = head.ItemVersion();
            bool wanted = head.IsGood() && head.Family() == sectionHeader.Family() &&
                          (version > userVersion || version == 0);
            for (std::size_t j = 0; wanted && j < lib.itemTypes[s].size(); ++j)
                if (lib.itemTypes[s][j] == head.TypeCode() && lib.itemNames[s][j] == head.Name())
                    wanted = false;
            if (wanted) chosen[s].push_back(offset);
            offset = head.NextItem();
        }
    }
    source.Close();
    bool any = false;
    for (const auto& list : chosen)
        any = any || !list.empty();
    if (failed || !any) return 0;

    WorkFile work(engine_.tempFolder);
    TBinFile copy;
    if (work.Path().empty() || !TFileCopy::Copy(other, work.Path()) || !copy.OpenRead(work.Path())) return 0;
    TLibRepair::RotateBackups(lib.path);
    if (!library.OpenReadOnly()) return 0;

    int appended = 0;
    for (int s = 0; s < TEffLibrary::kSections; ++s) {
        for (const std::int32_t offset : chosen[std::size_t(s)]) {
            TLibItemHead head;
            std::unique_ptr<TActStr> record = library.ReadItem(s, 0, &head, &copy, offset);
            if (!record || !head.HasSignature() || head.Family() != TEffLibrary::kFamilies[std::size_t(s)])
                continue;
            if (mark) head.SetOriginMark(TLibItemHead::kMergedMark);
            if (head.ItemVersion() < kFirstVersionedItem) head.SetItemVersion(engine_.versionNumber);
            const int index = std::int32_t(lib.itemOffsets[std::size_t(s)].size());
            if (library.WriteItem(s, index, true, head, record.get())) ++appended;
        }
    }
    // The headers now carry the current version once written, so the same
    // items are not offered again at the next start.
    if (appended > 0) lib.headersChanged = true;
    return appended;
}
