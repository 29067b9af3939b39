#pragma once
// The old bytes of a write in place cut short, kept for the file's user
// where they can no longer go back by themselves: the file changed since
// the cut (another program appended to it or edited it, a backup went back
// into it) or a power cut left a sector of it neither old nor new. The
// copy aside (TAsideCopy) then holds the only old bytes there are: it is
// never removed, but moved beside the file, named after it
// ("<name>.unsaved-old-bytes", then "-2", "-3" ...), where no later write
// of the file looks for it; where that folder does not take it, to the
// per-user data folder. The next start of the program tells the user,
// once, which file's old bytes were kept and where (Take).
#include <string>
#include <vector>

class TKeptOldBytes {
  public:
    struct Note {
        // The file the old bytes belong to, and where they were kept.
        std::string file;
        std::string kept;
    };

    // Moves the copy open at copy, named name, beside the file at path (its
    // links followed) and notes it for the next start. False (the copy left
    // where it was) when no place could take it.
    static bool Keep(int copy, const std::string& name, const std::string& path);
    // The notes made since the last call, each given once: they are gone
    // from the disk once read.
    static std::vector<Note> Take();
    // What the user is told of notes: each file, and where its old bytes
    // are. Empty for none.
    static std::string Text(const std::vector<Note>& notes);

    static constexpr char kSuffix[] = ".unsaved-old-bytes";
    // The notes' file, in the per-user data folder.
    static constexpr char kNotesName[] = ".qss-kept-old-bytes";

  private:
    static bool MoveTo(int copy, const std::string& name, const std::string& kept);
    static void AddNote(const Note& note);
    static std::string UserPlace();
};
