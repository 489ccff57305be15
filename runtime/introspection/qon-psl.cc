#include "qon-psl.hh"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qon-astdio.hh"
#include "qon-errors.hh"
#include "qon-outputs.hh"
#include "qon-processes.hh"
#include "qon-rstrings.hh"
#include "qon-rtis_addr.hh"
#include "qon-rtis_utils.hh"
#include "qon-rtis_utils-walks.hh"
#include "qon-writes.hh"

namespace qon::psl {

char* report_filename = nullptr;
bool is_first = true;
uint32_t nbr_assert_failed = 0;
uint32_t nbr_assert_passed = 0;
uint32_t nbr_assume_failed = 0;
uint32_t nbr_assume_passed = 0;
uint32_t nbr_cover_failed = 0;
uint32_t nbr_cover_passed = 0;

const hooks::hooks_type psl_hooks = {
    "psl: display status of psl assertion and cover", psl_option, psl_help, psl_init, psl_start, psl_end,
};

bool psl_option(std::string_view option) {
  constexpr std::string_view prefix = "--psl-report=";
  // An empty FILE is not taken, so the kernel reports the option as unknown.
  if (option.size() <= prefix.size() || !option.starts_with(prefix))
    return false;
  std::free(report_filename);
  std::string_view name = option.substr(prefix.size());
  report_filename = strndup(name.data(), name.size());
  return true;
}

void psl_help() { astdio::put_line(" --psl-report=FILE  report psl result at end of simulation"); }

namespace {

using rtis_addr::rti_context;
using rtis_utils::traverse_result;

// A JSON string body: extended identifiers and file names may hold quotes, backslashes and
// control characters, which JSON wants escaped. Other bytes go out as they are.
void put_json_text(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
}

// The report is prepared once the design is elaborated: the text of each directive but its
// counts, which are read from the design's storage when it is written. Writing it then allocates
// nothing, so that an end at once after the simulation writes it whole as the finish would.
struct directive {
  size_t head_end;         // end of its text in heads, up to its finished count
  uint8_t kind;            // assertion, assumption or cover
  const uint32_t* counts;  // the finished count, then the started count
};
std::string heads;                // every directive's text up to its finished count
std::vector<directive> directives;
std::vector<char> text;           // room for the whole report
bool prepared = false;

traverse_result prepare_one(void*, rti_context ctx, zelk_rti_access rti) {
  const char* name;
  switch (rti->kind) {
    case ZELK_RTIK_PROCESS:
      return rtis_utils::TRAVERSE_SKIP;
    case ZELK_RTIK_PSL_ASSERT:
      name = "assertion";
      break;
    case ZELK_RTIK_PSL_ASSUME:
      name = "assumption";
      break;
    case ZELK_RTIK_PSL_COVER:
      name = "cover";
      break;
    default:
      return rtis_utils::TRAVERSE_OK;
  }
  auto d = rtis_addr::as<zelk_rtin_psl_directive>(rti);
  // The compiled code keeps the finished count, then the started count.
  auto counts = static_cast<const uint32_t*>(rtis_addr::loc_to_addr(rti->depth, d->loc, ctx));
  if (!directives.empty())
    heads += ",\n";
  heads += " { \"directive\": \"";
  heads += name;
  heads += "\",\n   \"name\": \"";
  rstrings::rstring path;
  rtis_utils::get_path_name(path, ctx, '.', true);
  put_json_text(heads, rstrings::view(path));
  rstrings::free(path);
  heads += '.';
  put_json_text(heads, d->name);
  heads += "\",\n   \"file\": \"";
  const char* file = rtis_utils::get_filename(ctx);
  put_json_text(heads, file != nullptr ? file : "");
  heads += "\",\n   \"line\": ";
  heads += std::to_string(uint32_t(rtis_utils::get_linecol_line(d->linecol)));
  heads += ",\n   \"finished-count\": ";
  directives.push_back({heads.size(), rti->kind, counts});
  return rtis_utils::TRAVERSE_OK;
}

constexpr std::string_view report_head = "{ \"details\" : [\n";
constexpr std::string_view summary_head = "],\n \"summary\" : {\n";
// Room for a directive's text past its head, and for the summary's counts.
constexpr size_t counts_room = 80;
constexpr size_t summary_room = 512;

void prepare() {
  if (prepared)
    return;
  prepared = true;
  rtis_utils::traverse_blocks(rtis_addr::get_top_context(), prepare_one, nullptr);
  text.resize(report_head.size() + heads.size() + directives.size() * counts_room + summary_room);
}

// The report's text, into text, as it reads now, with no allocation; its length.
struct cursor {
  char* p;
  void put(std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
  void put_u32(uint32_t v) {
    char buf[10];
    int n = 0;
    do {
      buf[n++] = char('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0)
      *p++ = buf[--n];
  }
  void put_count(std::string_view key, uint32_t count, std::string_view end) {
    put("  \"");
    put(key);
    put("\": ");
    put_u32(count);
    put(end);
    put("\n");
  }
};

size_t render() {
  cursor c{text.data()};
  c.put(report_head);
  uint32_t assert_failed = 0, assert_passed = 0, assume_failed = 0, assume_passed = 0, cover_failed = 0,
           cover_passed = 0;
  size_t from = 0;
  for (const directive& d : directives) {
    const uint32_t finished = d.counts[0];
    const uint32_t started = d.counts[1];
    c.put(std::string_view(heads).substr(from, d.head_end - from));
    from = d.head_end;
    c.put_u32(finished);
    c.put(",\n   \"started-count\": ");
    c.put_u32(started);
    c.put(",\n   \"status\": \"");
    if (d.kind == ZELK_RTIK_PSL_COVER) {
      c.put(finished == 0 ? "not covered" : "covered");
      ++(finished == 0 ? cover_failed : cover_passed);
    } else {
      c.put(finished == 0 ? "passed" : "failed");
      if (d.kind == ZELK_RTIK_PSL_ASSERT)
        ++(finished == 0 ? assert_passed : assert_failed);
      else
        ++(finished == 0 ? assume_passed : assume_failed);
    }
    c.put("\"}");
  }
  c.put(summary_head);
  c.put_count("assert", assert_failed + assert_passed, ",");
  c.put_count("assert-failure", assert_failed, ",");
  c.put_count("assert-pass", assert_passed, ",");
  c.put_count("assume", assume_failed + assume_passed, ",");
  c.put_count("assume-failure", assume_failed, ",");
  c.put_count("assume-pass", assume_passed, ",");
  c.put_count("cover", cover_failed + cover_passed, ",");
  c.put_count("cover-failure", cover_failed, ",");
  c.put_count("cover-pass", cover_passed, "}");
  c.put("}\n");
  nbr_assert_failed = assert_failed;
  nbr_assert_passed = assert_passed;
  nbr_assume_failed = assume_failed;
  nbr_assume_passed = assume_passed;
  nbr_cover_failed = cover_failed;
  nbr_cover_passed = cover_passed;
  is_first = directives.empty();
  return size_t(c.p - text.data());
}

int report_fd = -1;                          // the report, open until written
outputs::output report_output = outputs::NONE;  // and registered with the end
outputs::writer_gate gate;                   // psl_end's work, which an end at once finds done or not begun
volatile sig_atomic_t written = 0;           // the report's text is all out

// A report the run ends before writing is no report: it is removed.
void psl_abandon() {
  if (report_fd < 0)
    return;
  ::close(report_fd);
  report_fd = -1;
  outputs::remove_created(report_filename, outputs::id_of(report_output));
}

// An end at once once the simulation is over: the counts are final, and the report is written
// whole as the finish writes it. Before, the simulation's counts are not the report's: it is no
// report, removed and named (a FIFO or a pipe, as before, gets nothing more).
outputs::kept psl_at_once(outputs::writer_gate::found how) {
  using outputs::kept;
  if (written != 0)
    return kept::WHOLE;
  if (report_fd < 0 || how != outputs::writer_gate::OUTSIDE || !prepared ||
      processes::phase != processes::PHASE_END)
    return kept::REMOVE;
  const size_t n = render();
  return writes::put_all(report_fd, text.data(), n, 200, writes::if_gone::IGNORE) ? kept::WHOLE : kept::REMOVE;
}

}  // namespace

// The report is made when the dumps are, before the design runs: a run that ends before its
// end (a plug-in's thread that exits) removes and names it as it does theirs, and an old file of
// that name never passes for this run's report.
void psl_init() {
  if (report_filename == nullptr)
    return;
  gate.reset();
  written = 0;
  report_output = outputs::add(report_filename, psl_abandon, -1, {}, psl_at_once, &gate);
  report_fd = outputs::create(report_output, report_filename, O_WRONLY | O_TRUNC);
  if (report_fd < 0) {
    errors::error_s("cannot open ");
    errors::error_e(report_filename);
  }
}

void psl_start() {
  if (report_fd >= 0)
    prepare();
}

void psl_end() {
  const bool entered = gate.enter();
  if (report_fd < 0 || !entered) {
    if (entered)
      gate.leave();
    return;
  }
  prepare();
  const size_t n = render();
  // A file that opened but could not take the text (a full disk) is no report either: what
  // reached it is removed.
  const bool failed = !writes::put_all(report_fd, text.data(), n);
  written = !failed;
  const int fd = report_fd;
  report_fd = -1;
  gate.leave();
  const bool closed = ::close(fd) == 0;
  if (!closed || failed)
    outputs::remove_created(report_filename, outputs::id_of(report_output));
  outputs::withdraw(report_output);
  if (!closed || failed) {
    errors::lost_data = true;
    errors::error_s("cannot write ");
    errors::error_e(report_filename);
  }
}

void register_module() { hooks::register_hooks(&psl_hooks); }

}  // namespace qon::psl
