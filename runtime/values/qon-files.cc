#include "qon-files.hh"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qon::files {

files_table_type files_table;

namespace {

// A standard descriptor closed at start-up would be taken by the next file opened, and the
// standard stream would then read or write that file. It is held by /dev/null in the direction
// the stream does not use, so that every transfer on it fails and is reported.
void hold_standard_descriptor(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1)
    return;
  int held = open("/dev/null", flags | O_CLOEXEC);
  if (held >= 0 && held != fd) {
    dup2(held, fd);
    close(held);
  }
}

}  // namespace

void init_package() {
  hold_standard_descriptor(0, O_WRONLY);
  hold_standard_descriptor(1, O_RDONLY);
  hold_standard_descriptor(2, O_RDONLY);
  files_table.init();
}

int32_t create_file(bool is_text, char kind, const char* signature) {
  files_table.append({nullptr, signature, kind, is_text, true, nullptr, false, -1, 0});
  return files_table.last();
}

void destroy_file(int32_t index) {
  files_table[index].in_use = false;
  // Indexes of later files stay valid: only a run of unused entries at the end goes.
  if (index == files_table.last())
    while (files_table.last() >= files_table.first && !files_table[files_table.last()].in_use)
      files_table.decrement_last();
}

bool check_file_index(int32_t index) { return index >= files_table.first && index <= files_table.last(); }
FILE* get_file_stream(int32_t index) { return files_table[index].c_stream; }

void set_file_stream(int32_t index, FILE* stream, char kind) {
  files_table[index].c_stream = stream;
  files_table[index].open_kind = kind;
  files_table[index].fd = -1;
}

void set_file_name(int32_t index, const char* name, uint32_t length) {
  file_entry_type& e = files_table[index];
  std::free(e.name);
  e.name = nullptr;
  e.write_reported = false;
  if (name != nullptr) {
    e.name = static_cast<char*>(std::malloc(size_t(length) + 1));
    std::memcpy(e.name, name, length);
    e.name[length] = 0;
  }
}

const char* get_file_name(int32_t index) { return files_table[index].name; }
const char* get_file_signature(int32_t index) { return files_table[index].type_signature; }
bool is_open(int32_t index) { return files_table[index].c_stream != nullptr; }
char get_kind(int32_t index) { return files_table[index].open_kind; }
bool is_text_file(int32_t index) { return files_table[index].text_flag; }

}  // namespace qon::files
