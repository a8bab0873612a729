// The file-system calls the image files and folders need, by name. On
// Windows a name is read as UTF-8 when it is valid UTF-8 and otherwise in the
// ANSI code page (932 on Japanese Windows, the one the editors' scripts are
// written in), and the wide-character calls are used, so that any file can be
// named; elsewhere a name is the bytes the system takes. Errors are errno
// values.
#pragma once

#include <cstdio>
#include <string>

namespace kest::imageio {

// fopen. Opening a folder fails with EISDIR on systems that refuse it.
std::FILE* OpenFile(const char* name, const char* mode);

// A new file that must not exist yet, open for writing in binary mode;
// nullptr with errno set (EEXIST when the name is taken).
std::FILE* CreateNewFile(const char* name);

// Whether the open file is a folder (opening one succeeds on some systems).
bool IsFolder(std::FILE* file);

// 0, or the errno value: the file's data on the disk.
int SyncFile(std::FILE* file);

// 0, or the errno value: `from` renamed to `to`, replacing a file there.
int RenameOver(const char* from, const char* to);

void RemoveFile(const char* name);

// 0 with *folder telling whether it is one, or the errno value when nothing
// of that name can be found.
int StatFolder(const char* name, bool* folder);

// `name` with its folder part cut off: the folder ends at the last '/' (or
// '\' on Windows, where a name in code page 932 is first made UTF-8, since
// its trail bytes can be a '\'). The two parts, joined, name the same file.
void SplitFolder(const char* name, std::string* folder, std::string* file);

}  // namespace kest::imageio
