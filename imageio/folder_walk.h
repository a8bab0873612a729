// The regular files of a folder, one name at a time, in the order the system
// gives them. A plain C-style handle, so that its owner (a Lua userdata whose
// __gc closes it) needs no destructor run.
#pragma once

namespace kest::imageio {

struct FolderWalk;

// nullptr with *error set when the folder cannot be opened.
FolderWalk* OpenFolderWalk(const char* folder, int* error);

// The next regular file's name (or of a link to one), valid until the next
// call; nullptr at the end (*error 0) or on a failure (*error set). On
// Windows the name is in the ANSI code page when the folder was named in it
// and the name has no character the code page lacks, otherwise in UTF-8, so
// that the folder's name, '/' and the file's name join into one that names
// the file.
const char* NextFileName(FolderWalk* walk, int* error);

void CloseFolderWalk(FolderWalk* walk);

}  // namespace kest::imageio
