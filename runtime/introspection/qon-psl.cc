#include "qon-psl.hh"

#include <cstdlib>
#include <cstring>

#include "qon-astdio.hh"
#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-rstrings.hh"
#include "qon-rtis_addr.hh"
#include "qon-rtis_utils.hh"
#include "qon-rtis_utils-walks.hh"

namespace qon::psl {

char* report_filename = nullptr;
FILE* report_stream = nullptr;
bool is_first = true;
uint32_t nbr_assert_failed = 0;
uint32_t nbr_assert_passed = 0;
uint32_t nbr_assume_failed = 0;
uint32_t nbr_assume_passed = 0;
uint32_t nbr_cover_failed = 0;
uint32_t nbr_cover_passed = 0;

const hooks::hooks_type psl_hooks = {
    "psl: display status of psl assertion and cover", psl_option, psl_help, psl_init, nullptr, psl_end,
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

uint32_t inc(uint32_t v) { return v + 1; }

// A JSON string body: extended identifiers and file names may hold quotes, backslashes and
// control characters, which JSON wants escaped. Other bytes go out as they are.
void put_json_text(FILE* f, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      astdio::put(f, '\\');
      astdio::put(f, c);
    } else if (b < 0x20) {
      astdio::put(f, "\\u00");
      astdio::put(f, hex[b >> 4]);
      astdio::put(f, hex[b & 15]);
    } else {
      astdio::put(f, c);
    }
  }
}

// Object step of the design walk: writes and counts one directive; processes are never entered.
traverse_result process(void*, rti_context ctx, zelk_rti_access rti) {
  const char* directive;
  switch (rti->kind) {
    case ZELK_RTIK_PROCESS:
      return rtis_utils::TRAVERSE_SKIP;
    case ZELK_RTIK_PSL_ASSERT:
      directive = "assertion";
      break;
    case ZELK_RTIK_PSL_ASSUME:
      directive = "assumption";
      break;
    case ZELK_RTIK_PSL_COVER:
      directive = "cover";
      break;
    default:
      return rtis_utils::TRAVERSE_OK;
  }
  auto d = rtis_addr::as<zelk_rtin_psl_directive>(rti);
  // The compiled code keeps the finished count, then the started count.
  auto counts = static_cast<const uint32_t*>(rtis_addr::loc_to_addr(rti->depth, d->loc, ctx));
  uint32_t finished = counts[0];
  uint32_t started = counts[1];
  FILE* f = report_stream;
  if (!is_first)
    astdio::put_line(f, ",");
  is_first = false;
  astdio::put(f, " { \"directive\": \"");
  astdio::put(f, directive);
  astdio::put_line(f, "\",");
  astdio::put(f, "   \"name\": \"");
  rstrings::rstring path;
  rtis_utils::get_path_name(path, ctx, '.', true);
  put_json_text(f, rstrings::view(path));
  rstrings::free(path);
  astdio::put(f, '.');
  put_json_text(f, d->name);
  astdio::put_line(f, "\",");
  astdio::put(f, "   \"file\": \"");
  const char* file = rtis_utils::get_filename(ctx);
  put_json_text(f, file != nullptr ? file : "");
  astdio::put_line(f, "\",");
  astdio::put(f, "   \"line\": ");
  astdio::put_u32(f, uint32_t(rtis_utils::get_linecol_line(d->linecol)));
  astdio::put_line(f, ",");
  astdio::put(f, "   \"finished-count\": ");
  astdio::put_u32(f, finished);
  astdio::put_line(f, ",");
  astdio::put(f, "   \"started-count\": ");
  astdio::put_u32(f, started);
  astdio::put_line(f, ",");
  const char* status;
  uint32_t* counter;
  switch (rti->kind) {
    case ZELK_RTIK_PSL_ASSERT:
      status = finished == 0 ? "passed" : "failed";
      counter = finished == 0 ? &nbr_assert_passed : &nbr_assert_failed;
      break;
    case ZELK_RTIK_PSL_ASSUME:
      status = finished == 0 ? "passed" : "failed";
      counter = finished == 0 ? &nbr_assume_passed : &nbr_assume_failed;
      break;
    default:
      status = finished == 0 ? "not covered" : "covered";
      counter = finished == 0 ? &nbr_cover_failed : &nbr_cover_passed;
      break;
  }
  *counter = inc(*counter);
  astdio::put(f, "   \"status\": \"");
  astdio::put(f, status);
  astdio::put(f, "\"}");
  return rtis_utils::TRAVERSE_OK;
}

traverse_result psl_traverse_blocks(rti_context ctx) { return rtis_utils::traverse_blocks(ctx, process, nullptr); }

// One count line of the summary.
void put_count(const char* key, uint32_t count, const char* end) {
  FILE* f = report_stream;
  astdio::put(f, "  \"");
  astdio::put(f, key);
  astdio::put(f, "\": ");
  astdio::put_u32(f, count);
  astdio::put_line(f, end);
}

outputs::output report_output = outputs::NONE;  // the report, registered with the end

// A report the run ends before writing is no report: it is removed.
void psl_abandon() {
  if (report_stream == nullptr)
    return;
  std::fclose(report_stream);
  report_stream = nullptr;
  outputs::remove_created(report_filename, outputs::id_of(report_output));
}

}  // namespace

// The report is made when the dumps are, before the design runs: a run that ends before its
// end (a plug-in's thread that exits) removes and names it as it does theirs, and an old file of
// that name never passes for this run's report.
void psl_init() {
  if (report_filename == nullptr)
    return;
  report_stream = dump_files::create_output(report_filename, psl_abandon, report_output);
  if (report_stream == nullptr) {
    errors::error_s("cannot open ");
    errors::error_e(report_filename);
  }
}

void psl_end() {
  if (report_stream == nullptr)
    return;
  FILE* f = report_stream;
  astdio::put_line(f, "{ \"details\" : [");
  psl_traverse_blocks(rtis_addr::get_top_context());
  astdio::put_line(f, "],");
  astdio::put_line(f, " \"summary\" : {");
  put_count("assert", nbr_assert_failed + nbr_assert_passed, ",");
  put_count("assert-failure", nbr_assert_failed, ",");
  put_count("assert-pass", nbr_assert_passed, ",");
  put_count("assume", nbr_assume_failed + nbr_assume_passed, ",");
  put_count("assume-failure", nbr_assume_failed, ",");
  put_count("assume-pass", nbr_assume_passed, ",");
  put_count("cover", nbr_cover_failed + nbr_cover_passed, ",");
  put_count("cover-failure", nbr_cover_failed, ",");
  put_count("cover-pass", nbr_cover_passed, "}");
  astdio::put_line(f, "}");
  report_stream = nullptr;
  // A file that opened but could not take the text (a full disk) is no report either: what
  // reached it is removed.
  bool failed = std::ferror(f) != 0;
  const bool closed = std::fclose(f) == 0;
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
