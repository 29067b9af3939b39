#pragma once
// The tile-shifting record that may hang off an effect record: its display
// block and a table of steps that grows in chunks of 128 entries.
#include "engine/TActStr.h"
#include "engine/TTileParams.h"
#include "engine/TTileStep.h"

#include <cstdint>
#include <memory>
#include <vector>

class TTileStr : public TActStr {
  public:
    // Entries the table grows by.
    static constexpr std::int32_t kGrowBy = 128;
    // A table never holds more steps than this; counts read from files are
    // bounded by it before anything is allocated.
    static constexpr std::int32_t kMaxSteps = 1 << 20;

    TTileStr();
    // A deep copy: header, block and table. Running out of memory for the
    // table ends the process (exit code 1), as an effect cannot go on
    // without it.
    TTileStr(const TTileStr& src);
    TTileStr& operator=(const TTileStr&) = delete;
    ~TTileStr() override;
    // A deep copy on the heap; ends the process like the copy constructor
    // when memory runs out.
    static std::unique_ptr<TTileStr> CopyOf(const TTileStr& src);

    TTileParams block;

    // Entries in use: last index + 1.
    std::int32_t StepCount() const { return lastIndex + 1; }
    std::int32_t Capacity() const { return std::int32_t(table_.size()); }
    // The step at i, or null outside 0 .. StepCount() - 1.
    TTileStep* Step(std::int32_t i);
    const TTileStep* Step(std::int32_t i) const;
    // Appends a step, growing the table by kGrowBy entries when full. False
    // when the table is at kMaxSteps or memory runs out.
    bool AddStep(const TTileStep& step);
    // Makes room for `count` steps and sets them all to zero (a reader then
    // fills them). False, with the table unchanged, when count is negative,
    // above kMaxSteps or cannot be allocated.
    bool SetStepCount(std::int64_t count);

    // Index of the last entry; -1 when empty.
    std::int32_t lastIndex = -1;

  private:
    std::vector<TTileStep> table_;
};
