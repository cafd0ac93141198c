// The C runtime's shared file open, in the one form the program uses, and
// the one place that says what that open does and refuses.
//
// The file is opened for writing in text mode ("w"), created (mode 0666
// less the umask) or cut to 0 bytes, with sharing that denies other
// processes nothing (_SH_DENYNO): they may read and write it while it is
// open. It is attached to a file buffer with no character conversion, so
// line ends are written as LF; the buffer owns the open file afterwards
// and closes it with its own close.
//
// On this platform a name may also be a symbolic link, a second name of a
// file shared with others, a FIFO or a device, which the runtime's open
// never meets in a working directory. Only a regular file of one name is
// opened or emptied; anything else is left exactly as it is, and the open
// fails as an open without the right to write does. The open never waits
// for the other end of a FIFO. A reader that holds a lease on the file (as
// file servers take for their clients) is asked to let go and given the
// kernel's lease-break time (/proc/sys/fs/lease-break-time) to do so, so
// that such readers and the writer coexist.
//
// On Windows the same rules take that platform's forms: a name that is a
// reparse point (a symbolic link or a junction) is not followed, and a
// directory, a device or a file with more than one name is refused and
// left as it is. The file is in text mode there, so each line feed reaches
// it as CR LF. A process that holds the file with sharing that denies
// writing makes the open fail; nothing is waited for.
#ifndef CORVENIX_PLATFORM_FILES_SHARED_OPEN_H_
#define CORVENIX_PLATFORM_FILES_SHARED_OPEN_H_

#include <fstream>

namespace files {

// Opens `path` into `buffer` as above. Returns &buffer, or nullptr when the
// name is refused or cannot be opened for writing; `buffer` and whatever
// `path` names are then unchanged.
// REQUIRES: `buffer` has no file open.
std::filebuf* openSharedForWriting(std::filebuf& buffer, const char* path);

}  // namespace files

#endif  // CORVENIX_PLATFORM_FILES_SHARED_OPEN_H_
