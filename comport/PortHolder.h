#pragma once
// Who else has a serial port open (Linux): the process table and the UUCP lock files. TComPort asks
// before it uses a port, so that two programs never share the device's answers.
#include <string>
#include <vector>

#include "comport/ComPort.h"

// Where FindPortHolder looks; tests give folders of their own.
struct TPortHolderRoots {
    std::string Proc = "/proc";
    std::vector<std::string> LockDirs = {"/run/lock", "/var/lock"};
};

// Another process that has the terminal devicePath open (symlinks followed), else one named by a live
// lock file LCK..<name> for it; Pid 0 when there is none or devicePath is no character device. Our own
// process does not count (its second open is refused by the exclusive open), nor does a process that
// also holds the pseudo-terminal's master: that is the device end of the line (zel-sim), not a rival.
// Processes whose descriptors we may not read are passed over. A lock file counts only when its owner
// is root or the user of the process it names; the others go into ignored (when given).
TPortHolder FindPortHolder(const std::string& devicePath, const TPortHolderRoots& roots = {},
                           std::vector<TIgnoredLock>* ignored = nullptr);

// The process id a UUCP lock file holds: ASCII digits with blanks around them ("      4711\n"), or a
// 4-byte binary int; 0 when it holds neither.
int LockFilePid(const std::string& content);
