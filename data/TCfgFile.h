#pragma once
// The configuration file (.qfg): one TCfgRec in a versioned binary layout.
//
// Layout, in order; "int" is a 32-bit little-endian integer, counted strings
// are a 32-bit length and that many bytes. A section is present when the
// file's version v meets its condition:
//
//   v >= 37  version header, 14 bytes
//   always   block A, 60 bytes
//   v > 19   int n (0..222), n ints: enabled catalogue codes, catalogue order
//   v > 33   one byte 'w'
//   always   int g, g counted strings: gallery picture paths
//   v > 23   counted string: picture folder
//   v > 32   counted string: audio folder
//   v > 33   wander: int16 interval, int16 count, int16 count, int16 first
//            code; then count ints (count <= 11)
//   v >= 37  rooms: the same shape, room ids 9000 + n (count <= 12)
//   v > 39   int s, s counted strings: script paths
//   v > 44   int count, count ints: surface numbers
//   v > 45   block B, 60 bytes
//   v > 53   int m, m map records of 16 bytes (m below the map capacity)
//
// Files older than 37 have no header; their version is what the header rule
// gives on their first 14 bytes (block A). The writer always writes the
// current version.
#include <string>

class TCfgRec;

class TCfgFile {
  public:
    // Fills record from the file at path (first removing what killed writes
    // of it left behind); record.status tells the outcome
    // (the CfgStatus codes, v x 1000 for versions 1..19, or the version of
    // a file read completely). Stored paths that moved are relocated, and a
    // file that was read and changed on the way is rewritten in place.
    static bool Read(TCfgRec& record, const std::string& path);

    // Writes record to path, keeping all the old file's user set on it
    // (TReplacingFile). When path cannot be opened for writing, the per-user
    // folder is tried with the same file name and path becomes that path.
    // False, with any old file untouched, when nothing could be written
    // completely; problem (when given) then says which file and why
    // ("<file>: <reason>").
    static bool Write(TCfgRec& record, std::string& path, std::string* problem = nullptr);
};
