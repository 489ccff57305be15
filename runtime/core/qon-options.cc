/*
 * Holds the run-time settings and fills them from the command line. The arguments are stored
 * first, then decode fixes the time resolution and hands each argument to decode_option, which
 * sets a variable, calls a value parser or offers the argument to the hooks of the optional
 * modules. The parsers share an integer reader that reports overflow instead of wrapping, and they
 * refuse bad text through error helpers that do not return. Generic overrides are collected in a
 * linked list, in command-line order.
 */
#include "qon-options.hh"

#include <cstdlib>
#include <cstring>
#include <string>

#include "qon-astdio.hh"
#include "qon-errors.hh"
#include "qon-fcvt.hh"
#include "qon-hooks.hh"
#include "qon-strings.hh"
#include "qon-wave_opt.hh"

namespace qon::options {

bool disp_time = false;
bool trace_signals = false;
bool trace_processes = false;
bool disp_signals_order = false;
bool checks = false;
bool disp_sources = false;
bool disp_sig_types = false;
bool disp_signals_map = false;
bool disp_signals_table = false;
bool disp_sensitivity = false;
bool flag_stats = false;
bool flag_no_run = false;
// The largest time value stands until --stop-time replaces it.
zelk_time stop_time = INT64_MAX;
int32_t stop_delta = 5000;
int32_t severity_level = severity_failure;
int32_t backtrace_severity = severity_none;
assert_handling asserts_policy = ENABLE_ASSERTS;
assert_handling ieee_asserts = ENABLE_ASSERTS;
// Kept in bytes, while --max-stack-alloc is given in KB.
uint32_t max_stack_allocation = 128 * 1024;
activity_mode flag_activity = ACTIVITY_MINIMAL;
double abs_tol = 0.0001;
double rel_tol = 0.0001;
double step_limit = 0.1;
bool unbuffered_writes = false;
bool flag_psl_report_uncovered = false;
generic_override_type* first_generic_override = nullptr;
generic_override_type* last_generic_override = nullptr;
bool break_simulation = false;

const char* progname = "zelk";
int32_t argc = 0;
char** argv = nullptr;
int32_t last_opt = 0;
// The scale counts steps of 1000 below the second, so 5 means femtoseconds and 1000^5 = 1e15 units
// per second. The two factors below must agree with it; set_time_resolution recomputes all three
// together.
int32_t time_resolution_scale = 5;
double time_real_to_phys = 1e15;
double time_phys_to_real = 1e-15;

namespace {

// substr clamps its length to the text, so an argument shorter than the prefix simply compares
// unequal.
bool starts(std::string_view o, std::string_view prefix) { return o.substr(0, prefix.size()) == prefix; }

// Prefix options whose value must not be empty: the argument is longer than the prefix.
bool prefixed(std::string_view o, std::string_view prefix) { return o.size() > prefix.size() && starts(o, prefix); }

// The parsers rely on this not returning: they go on to use the value right after the check.
[[noreturn]] void bad_value(std::string_view o) {
  errors::error_s("bad value in '");
  errors::diag_c(o);
  errors::error_e("'");
}

[[noreturn]] void error_quoted(std::string_view before, std::string_view text, std::string_view after) {
  errors::error_s(before);
  errors::diag_c(text);
  errors::error_e(after);
}

// A whole-text unsigned integer value, as the integer options take it.
int64_t integer_value(std::string_view o, std::string_view text) {
  // The whole text must be consumed, so "12x" is refused although 12 was read. A sign is not
  // accepted either: "-5" stops at its first character with no digit found.
  extracted_integer r = extract_integer(text);
  if (!r.found || r.overflow || r.next != text.size())
    bad_value(o);
  return r.value;
}

double extract_f64(std::string_view o, size_t start) {
  fcvt::from_string_result r = fcvt::from_string(o.substr(start));
  if (!r.ok)
    bad_value(o);
  return r.value;
}

void add_generic_override(std::string_view o) {
  // The caller passes only arguments longer than four characters, so index 2 exists. This test
  // also keeps the name non-empty for the look at its first character further down.
  if (o[2] == '=')
    error_quoted("missing generic name in '", o, "'");
  // The first '=' splits the argument, so a value may contain others: "-gWIDTH=a=b" gives the name
  // "width" and the value "a=b".
  size_t eq = o.find('=', 2);
  if (eq == std::string_view::npos)
    error_quoted("missing '=' after generic name in '", o, "'");
  std::string_view name = o.substr(2, eq - 2);
  // Names are folded to lower case below, which would lose the case that distinguishes extended
  // identifiers, so these are refused.
  if (name[0] == '\\')
    error_quoted("extended identifiers are not supported in generic overrides: '", o, "'");
  std::string_view value = o.substr(eq + 1);
  // The node and both strings are heap copies, each string with its length and a terminating zero,
  // so they do not depend on the argument text.
  auto* g = static_cast<generic_override_type*>(malloc(sizeof(generic_override_type)));
  g->name = static_cast<char*>(malloc(name.size() + 1));
  for (size_t i = 0; i < name.size(); ++i)
    g->name[i] = strings::to_lower(name[i]);
  g->name[name.size()] = 0;
  g->name_len = uint32_t(name.size());
  g->value = static_cast<char*>(malloc(value.size() + 1));
  memcpy(g->value, value.data(), value.size());
  g->value[value.size()] = 0;
  g->value_len = uint32_t(value.size());
  g->next = nullptr;
  // Appending at the tail keeps command-line order. A name given twice stays in the list twice;
  // duplicates are not merged here.
  if (last_generic_override == nullptr)
    first_generic_override = g;
  else
    last_generic_override->next = g;
  last_generic_override = g;
}

}  // namespace

// Reads optional leading spaces and then decimal digits, and leaves in next the index of the first
// character not used. Without a digit, found stays false and value 0, and the caller decides
// whether that is an error.
extracted_integer extract_integer(std::string_view text) {
  extracted_integer r = {false, 0, 0, false};
  size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    r.found = true;
    int d = text[i] - '0';
    // The test is made before multiplying, so the product never overflows. With 922337203685477580
    // read so far, a next digit 7 gives exactly INT64_MAX and passes, while 8 is an overflow. The
    // value then sticks at INT64_MAX, which fails this test for every later digit, so the scan
    // still reaches the end of the number.
    if (r.value > (INT64_MAX - d) / 10) {
      r.overflow = true;
      r.value = INT64_MAX;
    } else if (!r.overflow) {
      r.value = r.value * 10 + d;
    }
  }
  r.next = i;
  return r;
}

// Converts text such as "10ns" to a count of resolution units. With a femtosecond scale of 5, "ns"
// has index 3, so 10 is multiplied by 1000 twice, giving 10000000. Only whole numbers pass:
// "1.5ns" leaves ".5ns", whose length fits no unit.
zelk_time parse_time(std::string_view text, std::string_view option) {
  std::string_view quoted = option.empty() ? text : option;
  extracted_integer r = extract_integer(text);
  // A unit alone counts as one, so "ns" is the same as "1ns".
  int64_t n = r.found ? r.value : 1;
  std::string_view rest = text.substr(r.next);
  char unit[3];
  if (rest.size() == 2) {
    unit[0] = strings::to_lower(rest[0]);
    unit[1] = strings::to_lower(rest[1]);
    // Two-letter units are padded to three characters to match the table entries in one fixed-size
    // comparison.
    unit[2] = ' ';
  } else if (rest.size() == 3) {
    for (int i = 0; i < 3; ++i)
      unit[i] = strings::to_lower(rest[i]);
  } else {
    error_quoted("bad unit for '", text, "'");
  }
  // The order matters: an index here is the number of steps of 1000 below the second, the same
  // measure as time_resolution_scale.
  static constexpr const char* names[] = {"sec", "ms ", "us ", "ns ", "ps ", "fs "};
  int scale = -1;
  for (int i = 0; i < 6; ++i)
    if (memcmp(unit, names[i], 3) == 0)
      scale = i;
  if (scale < 0)
    error_quoted("bad unit name for '", text, "'");
  // A unit finer than the resolution would need a division and could lose digits; at nanosecond
  // resolution (3), "ps" (4) is therefore refused.
  if (scale > time_resolution_scale)
    error_quoted("unit for '", text, "' is less than time resolution");
  // A count too large for the 64-bit time is refused like a malformed one, never wrapped.
  if (r.overflow)
    bad_value(quoted);
  for (int i = scale; i < time_resolution_scale; ++i) {
    // Checking before each step catches overflow in the scaling as well: at femtosecond resolution
    // 9223sec still fits, and 9224sec is refused at the last multiplication.
    if (n > INT64_MAX / 1000)
      bad_value(quoted);
    n *= 1000;
  }
  return n;
}

int32_t parse_severity(std::string_view option_name, std::string_view text) {
  static constexpr std::string_view names[] = {"note", "warning", "error", "failure", "none"};
  // The position in the table is the severity that reports are compared with, so the order must
  // stay from note (0) to none (4). The match is case-sensitive.
  for (int32_t i = 0; i < 5; ++i)
    if (text == names[i])
      return i;
  error_quoted("bad argument for ", option_name, " option, try --help");
}

assert_handling parse_policy(std::string_view option_name, std::string_view text) {
  if (text == "enable")
    return ENABLE_ASSERTS;
  if (text == "disable-at-0")
    return DISABLE_ASSERTS_AT_TIME_0;
  if (text == "disable")
    return DISABLE_ASSERTS;
  error_quoted("bad argument for ", option_name, " option, try --help");
}

void set_time_resolution() {
  // The fifth character of the design's flag string selects the resolution; '-' counts as
  // femtoseconds. An 'n' gives scale 3 and, from the loop below, 1e9 units per second.
  switch (__zelk_flag_string[4]) {
    case '-':
    case 'f': time_resolution_scale = 5; break;
    case 'p': time_resolution_scale = 4; break;
    case 'n': time_resolution_scale = 3; break;
    case 'u': time_resolution_scale = 2; break;
    case 'm': time_resolution_scale = 1; break;
    case 's': time_resolution_scale = 0; break;
    default: errors::error("unhandled time resolution");
  }
  time_real_to_phys = 1.0;
  for (int i = 0; i < time_resolution_scale; ++i)
    time_real_to_phys *= 1000.0;
  time_phys_to_real = 1.0 / time_real_to_phys;
}

// Handles one argument. The result tells decode to go on, to go on but not simulate, or to end the
// scan. An option whose value is required but empty, such as "--stop-time=", fails its prefixed
// test, falls through to the hooks and, if none takes it, is reported as unknown.
decode_option_status decode_option(std::string_view o) {
  if (o == "--")
    return DECODE_OPTION_LAST;
  // Arguments beginning with '+' are accepted without setting anything here, so they never reach
  // the unknown-option error.
  if (starts(o, "+"))
    return DECODE_OPTION_OK;
  if (o == "--help" || o == "-h") {
    help();
    return DECODE_OPTION_STOP;
  }
  if (o == "--list-features") {
    hooks::display_hooks_desc();
    return DECODE_OPTION_STOP;
  }
  if (prefixed(o, "--has-feature=")) {
    // The answer is given through the exit status, 0 for a present feature, and the run stops
    // without simulating.
    errors::exit_status = hooks::has_feature(o.substr(14)) ? 0 : 1;
    return DECODE_OPTION_STOP;
  }
  struct flag_option {
    std::string_view name;
    bool* flag;
  };
  static const flag_option flags[] = {
      {"--disp-time", &disp_time},
      {"--disp-order", &disp_signals_order},
      {"--checks", &checks},
      {"--disp-sources", &disp_sources},
      {"--disp-sig-types", &disp_sig_types},
      {"--disp-signals-map", &disp_signals_map},
      {"--disp-signals-table", &disp_signals_table},
      {"--disp-sensitivity", &disp_sensitivity},
      {"--stats", &flag_stats},
      {"--no-run", &flag_no_run},
      {"--expect-failure", &errors::expect_failure},
      {"--psl-report-uncovered", &flag_psl_report_uncovered},
  };
  // The trace options are outside the table because each sets two flags: a trace also turns on the
  // time display.
  if (o == "--trace-signals") {
    trace_signals = disp_time = true;
    return DECODE_OPTION_OK;
  }
  if (o == "--trace-processes") {
    trace_processes = disp_time = true;
    return DECODE_OPTION_OK;
  }
  for (const flag_option& f : flags)
    if (o == f.name) {
      *f.flag = true;
      return DECODE_OPTION_OK;
    }
  if (prefixed(o, "--stop-time=")) {
    stop_time = parse_time(o.substr(12), o);
  } else if (prefixed(o, "--stop-delta=")) {
    int64_t n = integer_value(o, o.substr(13));
    // A delta count above the 32-bit range is capped, not refused, unlike the thread count below.
    stop_delta = n >= INT32_MAX ? INT32_MAX : int32_t(n);
  } else if (prefixed(o, "--assert-level=")) {
    severity_level = parse_severity("--assert-level", o.substr(15));
  } else if (prefixed(o, "--backtrace-severity=")) {
    backtrace_severity = parse_severity("--backtrace-severity", o.substr(21));
  } else if (prefixed(o, "--ieee-asserts=")) {
    ieee_asserts = parse_policy("--ieee-asserts", o.substr(15));
  } else if (prefixed(o, "--asserts=")) {
    // This sets both policies, so order on the command line matters: --ieee-asserts takes effect
    // only when it comes after --asserts.
    asserts_policy = ieee_asserts = parse_policy("--asserts", o.substr(10));
  } else if (starts(o, "--stack-size=")) {
    errors::warning("option --stack-size is deprecated");
  } else if (starts(o, "--stack-max-size=")) {
    errors::warning("option --stack-max-size is deprecated");
  } else if (starts(o, "--max-stack-alloc=")) {
    int64_t n = integer_value(o, o.substr(18));
    // The limit keeps the conversion to bytes within 32 bits: 4194303 KB gives 4294966272, and one
    // more would wrap to 0.
    if (n > int64_t(UINT32_MAX / 1024))
      bad_value(o);
    max_stack_allocation = uint32_t(n * 1024);
  } else if (starts(o, "--activity=")) {
    std::string_view v = o.substr(11);
    if (v == "none")
      flag_activity = ACTIVITY_NONE;
    else if (v == "min")
      flag_activity = ACTIVITY_MINIMAL;
    else if (v == "all")
      flag_activity = ACTIVITY_ALL;
    else
      errors::error("bad argument for --activity, try --help");
  } else if (prefixed(o, "--threads=")) {
    int64_t n = integer_value(o, o.substr(10));
    if (n > INT32_MAX)
      bad_value(o);
    qon_nbr_threads = int32_t(n);
  } else if (prefixed(o, "--atol=")) {
    abs_tol = extract_f64(o, 7);
  } else if (prefixed(o, "--rtol=")) {
    rel_tol = extract_f64(o, 7);
  } else if (prefixed(o, "--step=")) {
    step_limit = extract_f64(o, 7);
  } else if (o.size() > 4 && starts(o, "-g")) {
    add_generic_override(o);
  } else if (o == "--unbuffered") {
    unbuffered_writes = true;
    std_output::set_unbuffered();
    setbuf(stderr, nullptr);
  } else if (starts(o, "--read-wave-opt=")) {
    wave_opt::file::start(o.substr(16), false);
  } else if (starts(o, "--write-wave-opt=")) {
    // The hooks are asked last, so a module cannot take over an option matched above.
    wave_opt::file::start(o.substr(17), true);
  } else if (!hooks::call_option_hooks(o)) {
    error_quoted("unknown run option '", o, "', try --help");
  }
  return DECODE_OPTION_OK;
}

bool decode() {
  // This comes first because parse_time scales --stop-time by the resolution found here.
  set_time_resolution();
  bool stop = false;
  last_opt = argc - 1;
  for (int32_t i = 1; i < argc; ++i) {
    switch (decode_option(argv[i])) {
      case DECODE_OPTION_LAST:
        last_opt = i;
        // Arguments after "--" are not decoded, and last_opt marks its position; without one it is
        // the last argument's index.
        return stop;
      case DECODE_OPTION_STOP:
        // The scan continues after --help and the like, so a later bad option is still reported.
        // The caller skips elaboration and simulation when true is returned.
        stop = true;
        break;
      case DECODE_OPTION_OK:
        break;
    }
  }
  return stop;
}

void help() {
  static constexpr const char* lines1[] = {
      "Options are:",
      " --help, -h        disp this help",
      " --assert-level=LEVEL   stop simulation if assert at LEVEL",
      "       LEVEL is note,warning,error,failure,none",
      " --backtrace-severity=LEVEL  display a backtrace for assertions",
      " --ieee-asserts=POLICY  enable or disable asserts from IEEE",
      "       POLICY is enable, disable, disable-at-0",
      " --asserts=POLICY  enable or disable asserts",
      " --stop-time=X     stop the simulation at time X",
      "       X is expressed as a time value, without spaces: 1ns, ps...",
      " --stop-delta=X    stop the simulation cycle after X delta",
      " --expect-failure  invert exit status",
      " --max-stack-alloc=X  error if variables are larger than X KB",
      " --no-run          do not simulate, only elaborate",
      " --unbuffered      disable buffering on stdout, stderr and",
      "                   files opened in write or append mode (TEXTIO).",
      " --read-wave-opt=FILENAME  read a wave option file.",
      " --write-wave-opt=FILENAME  write a wave option file.",
      " --psl-report-uncovered Reports all uncovered PSL cover points as",
      "                        warning at the end of simulation",
      "Additional features:",
      "  -gNAME=VALUE     override the generic NAME of the top unit",
      " --has-feature=X   test presence of feature X",
      " --list-features   display the list of features",
  };
  static constexpr const char* lines2[] = {
      "trace options:",
      " --disp-time       disp time as simulation advances",
      " --trace-signals   disp signals after each cycle",
      " --trace-processes disp process name before each cycle",
      " --stats           display run-time statistics",
      "debug options:",
      " --disp-order      disp signals order",
      " --disp-sources    disp sources while displaying signals",
      " --disp-sig-types  disp signal types",
      " --disp-signals-map    disp map bw declared sigs and internal sigs",
      " --disp-signals-table  disp internal signals",
      " --checks          do internal checks after each process run",
      " --activity=LEVEL  watch activity of LEVEL signals",
      "       LEVEL is all, min (default) or none (unsafe)",
  };
  // argv[0] is read only when there is at least one argument, since the program can be started
  // with none.
  if (argc > 0) {
    astdio::put("Usage: ");
    astdio::put(argv[0]);
    astdio::put_line(" [OPTIONS]");
  }
  for (const char* l : lines1)
    astdio::put_line(l);
  hooks::call_help_hooks();
  for (const char* l : lines2)
    astdio::put_line(l);
}

}  // namespace qon::options

extern "C" {

int32_t qon_nbr_threads = 1;

// Must run before decode, which reads the stored argc and argv. Only the pointers are kept, so the
// argument array has to outlive the options.
void qon_main_options(const char* progname, int32_t argc, char** argv) {
  qon::options::progname = progname != nullptr ? progname : "zelk";
  qon::options::argc = argc;
  qon::options::argv = argv;
}
}
