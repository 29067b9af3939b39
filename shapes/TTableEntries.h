#pragma once
// The writing of table entries from a pixel's sample points, shared by every
// shape family's Build: the first sample's point goes into the coordinate
// table, each further sample k as (trunc(100 (x_k - x_0)), trunc(100 (y_k -
// y_0))), held to -32767 .. 32767 (NaN gives 0), into pair k - 1 of the
// subsample tables; the pairs of samples not taken are (0, 0).
//
// A Build writes hundreds of megabytes at screen size and reads none of it
// back, so the entries go past the caches (streaming stores), and the pairs
// are formed four at a time in SSE2 lanes. PutScalar is the plain form the
// lanes are checked against; both give the same bytes. After a band written
// with Put, Finish makes its entries visible to whoever reads them next.
#include "engine/MappingTables.h"
#include "shapes/TSamplePoint.h"

#include <cstdint>

class TTableEntries {
  public:
    static constexpr int kMaxSamples = 9;

    // samples: how many points each Put receives (1 to 9).
    TTableEntries(MappingTables& tables, int samples);

    // Entry (column, tableRow) from points[0 .. samples - 1].
    void Put(int column, int tableRow, const TSamplePoint* points) const;
    void PutScalar(int column, int tableRow, const TSamplePoint* points) const;
    // Orders the streaming stores of this thread before any later store.
    static void Finish();

    // The sixteen pair values of a pixel (pairs 0-3 then 4-7, x before y).
    static void PairsScalar(const TSamplePoint* points, int samples, std::int16_t pairs[16]);
    static void PairsLanes(const TSamplePoint* points, int samples, std::int16_t pairs[16]);

  private:
    MappingTables& tables_;
    float* coords_;
    std::int16_t* subA_;
    std::int16_t* subB_;
    int width_;
    int samples_;
    // False when QSS_ISA holds the build to scalar code: Put is PutScalar then.
    bool lanes_;
};
