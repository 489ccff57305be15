#include "qon-files.hh"

namespace qon::files {

files_table_type files_table;

void init_package() { files_table.init(); }

int32_t create_file(bool is_text, char kind, const char* signature) {
  files_table.append({nullptr, signature, kind, is_text, true});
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
}

const char* get_file_signature(int32_t index) { return files_table[index].type_signature; }
bool is_open(int32_t index) { return files_table[index].c_stream != nullptr; }
char get_kind(int32_t index) { return files_table[index].open_kind; }
bool is_text_file(int32_t index) { return files_table[index].text_flag; }

}  // namespace qon::files
