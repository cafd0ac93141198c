// The C runtime's shared file open, in the one form the program uses: a
// file opened for writing in text mode ("w"), created or emptied, with
// sharing that denies other processes nothing (_SH_DENYNO), attached to a
// file buffer with no character conversion. The buffer owns the open file
// afterwards and closes it with its own close.
//
// On this platform a name may also be a symbolic link, a second name of a
// file shared with others, a FIFO or a device, which the runtime's open
// never meets in a working directory. Only a regular file of one name is
// opened or emptied here; anything else is left exactly as it is, and the
// open fails as an open without the right to write does.
//
// On Windows the same rule takes that platform's forms: a name that is a
// reparse point (a symbolic link or a junction) is not followed, and a
// file with more than one name is not emptied. The sharing is that of
// _SH_DENYNO (reading and writing), and the file is in text mode: each
// line feed reaches it as CR LF.
#ifndef CORVENIX_PLATFORM_RUNTIME_SHARED_OPEN_H_
#define CORVENIX_PLATFORM_RUNTIME_SHARED_OPEN_H_

#include <fstream>

namespace runtime {

// Opens `path` into `buffer` for writing: creates it (mode 0666 less the
// umask) or cuts it to 0 bytes. Returns &buffer, or nullptr when `path` is
// a symbolic link, not a regular file, a file with more than one name, or
// cannot be opened for writing; `buffer` and whatever `path` names are
// then unchanged. Never waits for a reader or writer at the other end.
// REQUIRES: `buffer` has no file open.
std::filebuf* openSharedForWriting(std::filebuf& buffer, const char* path);

}  // namespace runtime

#endif  // CORVENIX_PLATFORM_RUNTIME_SHARED_OPEN_H_
