#pragma once
// One part of the configuration window (a page or a group box): it owns its
// controls, shows a record's values in them and writes them back. The
// window drives its parts in order; between a Load and a Store the controls
// are the only copy of what the user changed.
class TCfgRec;

class TCfgPart {
  public:
    virtual ~TCfgPart() = default;

    virtual void Load(const TCfgRec& source) = 0;
    // Writes the controls into the record without checking them: the
    // window's checks run before.
    virtual void Store(TCfgRec& target) const = 0;
};
