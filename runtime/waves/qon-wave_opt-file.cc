#include "qon-wave_opt-file.hh"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "qon-astdio.hh"
#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-strings.hh"
#include "qon-writes.hh"

namespace qon::wave_opt::file {

version_type version = {-1, -1};
FILE* write_stream = nullptr;
FILE* read_stream = nullptr;

namespace {

outputs::output written_output = outputs::NONE;  // the written file, registered with the end
bool write_pending = false;    // the last wave option names a file to write, not created yet
std::vector<std::string> files_read;  // the names of the files read, in option order

// A run that ends before the writers walked the design (help only, a bad option, an
// elaboration failure) leaves no half-written file.
void abandon_written() { outputs::remove_created(file_path.data(), outputs::id_of(written_output)); }

constexpr std::string_view tree_comments[2] = {"# Signals in packages :", "# Signals in entities :"};

elem_type* new_elem(std::string_view name, int32_t line, int32_t column, int32_t level, elem_type* parent) {
  auto* el = static_cast<elem_type*>(std::malloc(sizeof(elem_type)));
  char* text = static_cast<char*>(std::malloc(name.size() + 1));
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
  *el = {text, int32_t(name.size()), line, column, level, NOT_FOUND, parent, nullptr, nullptr};
  return el;
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// Decimal digits only, within a signed 32-bit number; an empty text is 0.
bool parse_number(std::string_view s, int32_t& res) {
  if (!all_digits(s))
    return false;
  int64_t v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > INT32_MAX)
      return false;
  }
  res = int32_t(v);
  return true;
}

}  // namespace

void free_elems(elem_type* first) {
  while (first != nullptr) {
    elem_type* next = first->next_sibling;
    free_elems(first->first_child);
    std::free(const_cast<char*>(first->name));
    std::free(first);
    first = next;
  }
}

// A later wave option file replaces the trees of an earlier one.
void initialize_tree() {
  for (elem_type* root : trees)
    free_elems(root);
  trees[PKG] = new_elem(".", 0, 1, 0, nullptr);
  trees[ENTITY] = new_elem("/", 0, 1, 0, nullptr);
}

bool tree_is_empty() { return trees[PKG]->first_child == nullptr && trees[ENTITY]->first_child == nullptr; }

// Written files are created exclusively: an existing file is never truncated, even one that
// appears between a check and the creation.
FILE* open(std::string_view filename, bool write) {
  std::string name(filename);
  state = DISPLAY_TREE;
  FILE* f;
  if (write) {
    written_output = outputs::add(name.c_str(), abandon_written);
    const int fd = outputs::create(written_output, name.c_str(), O_WRONLY | O_EXCL | O_CLOEXEC);
    f = fd < 0 ? nullptr : writes::stream_over(fd);
    if (f == nullptr && fd >= 0)
      ::close(fd);
    if (f == nullptr) {
      if (errno == EEXIST) {
        errors::error_s("'");
        errors::diag_c(filename);
        errors::error_e("' already exists and it won't be erased.");
      }
      errors::error_s("cannot create '");
      errors::diag_c(filename);
      errors::error_e("'");
    }
    state = WRITE_FILE;
    write_version(f);
  } else {
    f = std::fopen(name.c_str(), "rte");
    if (f == nullptr) {
      errors::error_s("cannot read '");
      errors::diag_c(filename);
      errors::error_e("'");
    }
  }
  initialize_tree();
  return f;
}

// Only the last of the wave option options counts: a file to write is created once the options
// are all decoded, so that an earlier one, or a run that ends with its options (--help),
// leaves no file behind.
void start(std::string_view filename, bool write) {
  // Diagnostics name the file for the whole run: keep a copy of the option's text.
  std::free(const_cast<char*>(file_path.data()));
  char* copy = static_cast<char*>(std::malloc(filename.size() + 1));
  std::memcpy(copy, filename.data(), filename.size());
  copy[filename.size()] = '\0';
  file_path = {copy, filename.size()};
  write_pending = write;
  if (write) {
    // The paths of a file read before are dropped, as by any later wave option file.
    state = WRITE_FILE;
    initialize_tree();
  } else {
    files_read.emplace_back(filename);
    parse_file(open(filename, false));
  }
}

const char* written_name() { return write_pending ? file_path.data() : nullptr; }
const std::vector<std::string>& read_names() { return files_read; }

void create_written() {
  if (!write_pending)
    return;
  write_pending = false;
  FILE* f = open(file_path, true);
  write_stream = f;
}

void parse_file(FILE* stream) {
  // A fatal error while reading leaves the stream here, for close_read_stream.
  read_stream = stream;
  char buf[1024];
  int32_t lineno = 0;
  while (std::fgets(buf, sizeof buf, stream) != nullptr) {
    ++lineno;
    size_t len = std::strlen(buf);
    bool line_feed = len > 0 && buf[len - 1] == '\n';
    if (line_feed) {
      --len;
    } else if (len == sizeof buf - 1) {
      // A full buffer without its line feed: the line ends here only when the file or the line
      // does; a longer line would be read as several, with numbers the file does not have.
      int next = std::getc(stream);
      const bool carriage_return = next == '\r';
      if (carriage_return)
        next = std::getc(stream);
      if (next != '\n' && (next != EOF || carriage_return))
        error_context("line is too long", lineno, 1);
      line_feed = next == '\n';
    }
    // A carriage return before the line feed ends the line with it (a file kept with CRLF line
    // ends reads as with LF ones), rather than being the last character of its text.
    if (line_feed && len > 0 && buf[len - 1] == '\r')
      --len;
    strings::bounded_string line(std::string_view(buf, len), 1);
    int32_t first = strings::first_non_whitespace_pos(line);
    if (first < 0 || line[first] == '#')
      continue;
    int32_t last = strings::last_non_whitespace_pos(line);
    std::string_view text(buf + first - 1, size_t(last - first + 1));
    if (text[0] == '$')
      parse_version(text, lineno, first);
    else
      parse_path(text, lineno, first);
  }
  // A read that fails (a directory, an input error mid-file) is not the end of the file.
  if (std::ferror(stream)) {
    errors::error_s("cannot read '");
    errors::diag_c(file_path);
    errors::error_e("'");
  }
  if (version.major < 0) {
    errors::warning_s("version wasn't set at the beginning of the file; currently supported version is ");
    diag_c_version(current_version);
    errors::warning_e();
  }
  if (tree_is_empty()) {
    errors::warning_s("No signal path was found in the wave option file, then every signals will be displayed.");
    errors::warning_e();
    state = DISPLAY_ALL;
  }
  close_read_stream();
}

void close_read_stream() {
  if (read_stream != nullptr)
    std::fclose(read_stream);
  read_stream = nullptr;
}

void parse_version(std::string_view line, int32_t lineno, int32_t column) {
  if (version.major >= 0)
    error_context("version is set more than once", lineno, column);
  if (!tree_is_empty())
    error_context("version cannot be set after signal paths", lineno, column);
  size_t i = 1;
  while (i < line.size() && strings::is_whitespace(line[i]))
    ++i;
  constexpr std::string_view word = "version";
  if (line.substr(i, word.size()) != word || i + word.size() >= line.size() ||
      !strings::is_whitespace(line[i + word.size()]))
    error_context("invalid version format", lineno, column);
  i += word.size();
  while (i < line.size() && strings::is_whitespace(line[i]))
    ++i;
  std::string_view num = line.substr(i);
  size_t dot = num.find('.', 1);
  if (num.empty() || dot == std::string_view::npos)
    error_context("invalid version format", lineno, column);
  version_type v{};
  if (!parse_number(num.substr(0, dot), v.major) || !parse_number(num.substr(dot + 1), v.minor))
    error_context("invalid version format", lineno, column);
  version = v;
  if (v.major != 1 || v.minor > 1) {
    errors::error_s({});
    diag_c_context(lineno, column);
    errors::diag_c("unsupported format version; it must be between ");
    diag_c_version({1, 0});
    errors::diag_c(" and ");
    diag_c_version(current_version);
    errors::error_e();
  }
}

void to_lower(char* path, size_t len) {
  bool extended = false;
  for (size_t i = 0; i < len; ++i) {
    if (path[i] == '\\')
      extended = !extended;
    else if (!extended)
      path[i] = strings::to_lower(path[i]);
  }
}

void parse_path(std::string_view line, int32_t lineno, int32_t column) {
  // The elements keep pointers into their own copies, so the lowered text can be a local one; a
  // plain buffer, as a fatal error leaves this frame by a long jump, which runs no destructor.
  // Lines come from parse_file's buffer, so they fit.
  char lowered[1024];
  if (line.size() > sizeof lowered)
    errors::internal_error("wave_opt.parse_path");
  std::memcpy(lowered, line.data(), line.size());
  to_lower(lowered, line.size());
  std::string_view p(lowered, line.size());
  tree_index_type tree;
  size_t start;
  if (p[0] == '/') {
    tree = ENTITY;
    start = 1;
    if (p.size() == 1)
      error_context("invalid signal path", lineno, column);
  } else {
    tree = PKG;
    start = 0;
    if (p.find('/') != std::string_view::npos)
      error_context("invalid signal path", lineno, column);
  }
  // The whole path is split and checked before the tree is touched: a bad path gives its error
  // alone, not after the warnings of a walk that cannot end.
  const char sep = seps[tree];
  // First character and length of each element; a plain array, for the same reason as lowered.
  // Elements may be empty, so a line holds at most one more than its characters.
  struct {
    size_t start, len;
  } elements[sizeof lowered + 1];
  size_t n_elements = 0;
  size_t pos = start;
  for (;;) {
    size_t el_start = pos;
    bool extended = false;
    while (pos < p.size() && (extended || p[pos] != sep)) {
      if (p[pos] == '\\')
        extended = !extended;
      ++pos;
    }
    if (extended)
      error_context("Extended identifier not terminated by a '\\'", lineno, column + int32_t(el_start));
    elements[n_elements++] = {el_start, pos - el_start};
    if (pos == p.size())
      break;
    ++pos;  // the separator
    if (pos == p.size())
      error_context("invalid signal path", lineno, column);
  }
  elem_type* cur = trees[tree];
  bool created = false;
  int32_t level = 1;
  for (size_t i = 0; i < n_elements; ++i) {
    std::tie(cur, created) = update_tree(cur, created, p.substr(elements[i].start, elements[i].len), level, lineno,
                                         column + int32_t(elements[i].start));
    ++level;
  }
  // A shorter path through an element that longer paths pass: it now ends there.
  if (cur->first_child != nullptr && !created) {
    errors::warning_s({});
    diag_c_context(lineno, column);
    errors::diag_c("supercedes line ");
    errors::diag_c(cur->line);
    errors::diag_c(" and possibly more lines in between");
    errors::warning_e();
    cur->line = lineno;
    free_elems(cur->first_child);
    cur->first_child = nullptr;
  }
}

std::pair<elem_type*, bool> update_tree(elem_type* parent, bool parent_created, std::string_view name,
                                        int32_t level, int32_t lineno, int32_t column) {
  elem_type* last = nullptr;
  for (elem_type* c = parent->first_child; c != nullptr; c = c->next_sibling) {
    if (text(c) == name)
      return {c, false};
    last = c;
  }
  if (last != nullptr) {
    last->next_sibling = new_elem(name, lineno, column, level, parent);
    return {last->next_sibling, true};
  }
  if (level == 1 || parent_created) {
    parent->first_child = new_elem(name, lineno, column, level, parent);
    return {parent->first_child, true};
  }
  // parent ends an earlier, shorter path, which selects everything below it already.
  errors::warning_s({});
  diag_c_context(lineno, column);
  errors::diag_c("superceded by line ");
  errors::diag_c(parent->line);
  errors::warning_e();
  return {parent, false};
}

void write_version(FILE* stream) {
  astdio::put(stream, "$ version ");
  astdio::put_i32(stream, current_version.major);
  astdio::put(stream, '.');
  astdio::put_i32(stream, current_version.minor);
  astdio::new_line(stream);
}

void write_tree_comment(tree_index_type tree) {
  astdio::new_line(write_stream);
  astdio::put_line(write_stream, tree_comments[tree]);
}

namespace {

// Levels 1 and below of the path leading to e, each followed by the separator.
void put_ancestors(const elem_type* e, char sep) {
  if (e->level == 0)
    return;
  put_ancestors(e->parent, sep);
  astdio::put(write_stream, text(e));
  astdio::put(write_stream, sep);
}

}  // namespace

void write_signal_path(const elem_type* el) {
  const elem_type* root = el;
  while (root->parent != nullptr)
    root = root->parent;
  const char sep = root == trees[ENTITY] ? '/' : '.';
  if (sep == '/')
    astdio::put(write_stream, '/');
  put_ancestors(el->parent, sep);
  astdio::put(write_stream, text(el));
  astdio::new_line(write_stream);
}

void diag_c_version(version_type v) {
  errors::diag_c(v.major);
  errors::diag_c('.');
  errors::diag_c(v.minor);
}

void finalize() {
  if (state != WRITE_FILE)
    return;
  bool written = dump_files::close_output(write_stream);
  write_stream = nullptr;
  state = DISPLAY_ALL;
  if (!written)
    dump_files::report_write_failure(file_path.data(), outputs::id_of(written_output));
  outputs::withdraw(written_output);
}

}  // namespace qon::wave_opt::file
