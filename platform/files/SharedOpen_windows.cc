// The shared open over the system's file handles. The name is opened once,
// without following a reparse point, and everything after that works on the
// open handle, so the file that is checked is the file that is emptied and
// written. The handle then becomes a runtime descriptor in text mode, as
// the runtime's own shared open would make it.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <ext/stdio_filebuf.h>

#include "platform/WindowsTypes.h"
#include "platform/files/SharedOpen.h"

namespace files {
namespace {

// What _SH_DENYNO grants other processes.
constexpr DWORD kShareWithOthers = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A file on disk that is no reparse point and has exactly one name:
// emptying it touches nobody else's file.
bool isPlainFileOfOneName(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)) {
    return false;
  }
  const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  return (information.dwFileAttributes & notPlain) == 0 && information.nNumberOfLinks == 1;
}

}  // namespace

std::filebuf* openSharedForWriting(std::filebuf& buffer, const char* path) {
  // The narrow name goes through the ANSI code page, as the runtime's
  // narrow open passes it.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, kShareWithOthers, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  if (!isPlainFileOfOneName(file)) {
    CloseHandle(file);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_TEXT);
  if (fd == -1) {
    CloseHandle(file);
    return nullptr;
  }
  // From here the descriptor owns the handle. std::filebuf cannot take a
  // descriptor; libstdc++'s descriptor buffer is a std::filebuf that can,
  // and moving it hands the open file, its buffer and its mode over.
  __gnu_cxx::stdio_filebuf<char> adopted(fd, std::ios::out);
  if (!adopted.is_open()) {
    _close(fd);
    return nullptr;
  }
  // The handle's position is still 0: the file ends there from now on.
  if (!SetEndOfFile(file)) return nullptr;  // `adopted` closes the file
  buffer = std::move(adopted);
  return &buffer;
}

}  // namespace files
