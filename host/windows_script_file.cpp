/*
 * Loads a Lua script from a file that it opens by the image library's naming rule, and leaves one
 * value on the stack: the compiled function or an error message. LoadScriptFile looks at the first
 * bytes to skip a '#' line and to detect a precompiled chunk, then lets lua_load pull the rest
 * through ReadScript. The chunk name, pushed first, also supplies the file name for FileError.
 */
#include "host/windows_script_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imageio/file_system.h"

namespace kest::host {
namespace {

struct ScriptReader {
  std::FILE* file;
  bool extra_line;  // a '#' line was skipped: its newline keeps line numbers
  char buffer[LUAL_BUFFERSIZE];
};

const char* ReadScript(lua_State*, void* data, std::size_t* size) {
  ScriptReader* reader = static_cast<ScriptReader*>(data);
  if (reader->extra_line) {
    reader->extra_line = false;
    *size = 1;
    return "\n";
  }
  if (std::feof(reader->file)) return nullptr;
  *size = std::fread(reader->buffer, 1, sizeof reader->buffer, reader->file);
  return *size > 0 ? reader->buffer : nullptr;
}

// Lua's own message, with the file already closed: the push could raise.
int FileError(lua_State* L, const char* what, int name_index, int error) {
  // Skips the '@' that marks a chunk name as a file name.
  const char* name = lua_tostring(L, name_index) + 1;
  lua_pushfstring(L, "cannot %s %s: %s", what, name, std::strerror(error));
  lua_remove(L, name_index);
  return LUA_ERRFILE;
}

}  // namespace

int LoadScriptFile(lua_State* L, const char* name) {
  // Pushed before the file is opened, so that no raise leaves it open.
  lua_pushfstring(L, "@%s", name);
  const int name_index = lua_gettop(L);
  ScriptReader reader;
  reader.extra_line = false;
  reader.file = imageio::OpenFile(name, "r");
  if (reader.file == nullptr) return FileError(L, "open", name_index, errno);
  int c = std::getc(reader.file);
  if (c == '#') {
    reader.extra_line = true;
    while ((c = std::getc(reader.file)) != EOF && c != '\n') {
    }
    if (c == '\n') c = std::getc(reader.file);
  }
  // A precompiled chunk must be read without newline translation, so the file is opened again in
  // binary mode and read up to the signature byte, past any '#' line.
  if (c == LUA_SIGNATURE[0]) {
    std::fclose(reader.file);
    reader.file = imageio::OpenFile(name, "rb");
    if (reader.file == nullptr) return FileError(L, "reopen", name_index, errno);
    while ((c = std::getc(reader.file)) != EOF && c != LUA_SIGNATURE[0]) {
    }
    // A newline ahead of the signature would make the chunk look like source text.
    reader.extra_line = false;
  }
  // Gives back the byte read ahead. For an empty file `c` is EOF, and ungetc then does nothing.
  std::ungetc(c, reader.file);
  const int status = lua_load(L, ReadScript, &reader, lua_tostring(L, -1));
  const bool failed = std::ferror(reader.file) != 0;
  // Saved before fclose, which can change errno.
  const int error = errno;
  std::fclose(reader.file);
  if (failed) {
    // Drops what lua_load pushed, so that FileError leaves its message alone on top.
    lua_settop(L, name_index);
    return FileError(L, "read", name_index, error);
  }
  lua_remove(L, name_index);
  return status;
}

}  // namespace kest::host
