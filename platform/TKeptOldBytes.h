#pragma once
// The old bytes of a write in place cut short, kept for the file's user
// where they can no longer go back by themselves: the file changed since
// the cut (another program appended to it or edited it, a backup went back
// into it) or a power cut left a sector of it neither old nor new. The
// copy aside (TAsideCopy) then holds the only old bytes there are: it is
// never removed, but moved beside the file, named after it
// ("<name>.unsaved-old-bytes", then "-2", "-3" ...; a name too long for
// that cut short before its extension), where no later write
// of the file looks for it; where that folder does not take it, to the
// per-user data folder. The configuration program tells the user, once,
// which file's old bytes were kept and where (Take), at the start that kept
// them or, where another program kept them, at its next start.
#include <QString>

class TFileOverlay;

#include <string>
#include <vector>

class TKeptOldBytes {
  public:
    struct Note {
        // The file the old bytes belong to, and where they were kept.
        std::string file;
        std::string kept;
    };

    // Writes old, the old file, beside the file at path (its links
    // followed) and notes it for the next start. False when no place could
    // take it whole.
    static bool Keep(const TFileOverlay& old, const std::string& path);
    // The notes made since the last call, each given once: they are gone
    // from the disk once read. Notes that are not a plain file of this
    // user's are neither read nor removed.
    static std::vector<Note> Take();
    // What the user is told of notes, as plain text: each file, and where
    // its old bytes are, the names whole and each of their characters
    // visible (ShownName). Empty for none.
    static QString Text(const std::vector<Note>& notes);
    // A file's name as the user is shown it, no two names alike: its bytes
    // decoded as the file system's names are (a byte that is no character
    // shows as its value, "\xE9"), and each character that would act rather
    // than show as letters: a tab, a line feed and a carriage return as
    // "\t", "\n" and "\r", any other control, change of writing
    // direction or line separator as its code point ("<U+202E>"); a
    // backslash shows doubled, a "<" before "U+" as its code point.
    static QString ShownName(const std::string& name);

    static constexpr char kSuffix[] = ".unsaved-old-bytes";
    // The notes' file, in the per-user data folder: a line a note, its
    // names escaped (Escaped), so no byte of a name can end a field; each
    // appended whole, and the file read and removed, under its lock (flock).
    static constexpr char kNotesName[] = ".qss-kept-old-bytes-notes";
    // The notes' file of earlier versions, still read: a line a note, the
    // kept copy's name and the file's split at the first tab.
    static constexpr char kOldNotesName[] = ".qss-kept-old-bytes";

  private:
    static bool WriteOld(const TFileOverlay& old, const std::string& path, const std::string& kept);
    static std::string KeptBase(const std::string& base, const std::string& folder);
    static void AddNote(const Note& note);
    static std::string NoteLine(const Note& note);
    static bool ReadNoteLine(const std::string& line, Note& note);
    static bool ReadOldNoteLine(const std::string& line, Note& note);
    static void TakeFile(const std::string& path, bool (*read)(const std::string&, Note&),
                         std::vector<Note>& notes);
    static std::string Escaped(const std::string& name);
    static bool Unescaped(const std::string& field, std::string& name);
    static std::string UserPlace();
};
