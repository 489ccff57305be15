// qon.options: every run setting with its default, and the decoding of the command line.
#ifndef QON_OPTIONS_HH
#define QON_OPTIONS_HH

#include <cstdint>
#include <string_view>

#include "zelk.h"

namespace qon::options {

enum assert_handling : uint8_t { ENABLE_ASSERTS = 0, DISABLE_ASSERTS_AT_TIME_0 = 1, DISABLE_ASSERTS = 2 };
enum activity_mode : uint8_t { ACTIVITY_ALL = 0, ACTIVITY_MINIMAL = 1, ACTIVITY_NONE = 2 };
enum decode_option_status : uint8_t { DECODE_OPTION_LAST = 0, DECODE_OPTION_STOP = 1, DECODE_OPTION_OK = 2 };

// Severities.
inline constexpr int32_t severity_note = 0;
inline constexpr int32_t severity_warning = 1;
inline constexpr int32_t severity_error = 2;
inline constexpr int32_t severity_failure = 3;
inline constexpr int32_t severity_none = 4;

struct generic_override_type {
  char* name;                    // lower-cased generic name, NUL-terminated
  uint32_t name_len;             // its length
  char* value;                   // text after '=' as written, NUL-terminated
  uint32_t value_len;            // its length
  generic_override_type* next;   // next override in command-line order
};

extern bool disp_time;
extern bool trace_signals;
extern bool trace_processes;
extern bool disp_signals_order;
extern bool checks;
extern bool disp_sources;
extern bool disp_sig_types;
extern bool disp_signals_map;
extern bool disp_signals_table;
extern bool disp_sensitivity;
extern bool flag_stats;
extern bool flag_no_run;
extern zelk_time stop_time;
extern int32_t stop_delta;
extern int32_t severity_level;
extern int32_t backtrace_severity;
extern assert_handling asserts_policy;
extern assert_handling ieee_asserts;
extern uint32_t max_stack_allocation;
extern activity_mode flag_activity;
extern double abs_tol;
extern double rel_tol;
extern double step_limit;
extern bool unbuffered_writes;
extern bool flag_psl_report_uncovered;
extern generic_override_type* first_generic_override;
extern generic_override_type* last_generic_override;
extern bool break_simulation;

extern const char* progname;
extern int32_t argc;
extern char** argv;
extern int32_t last_opt;
extern int32_t time_resolution_scale;
extern double time_real_to_phys;
extern double time_phys_to_real;

bool decode();
decode_option_status decode_option(std::string_view option);
void set_time_resolution();
void help();

struct extracted_integer {
  bool found;     // at least one digit
  int64_t value;  // accumulated value (saturates at INT64_MAX)
  size_t next;    // index just after the digits
  bool overflow;  // the digits do not fit in 64 bits
};
extracted_integer extract_integer(std::string_view text);
// Too large a count is "bad value in 'OPTION'" (the text itself when no option is given).
zelk_time parse_time(std::string_view text, std::string_view option = {});
int32_t parse_severity(std::string_view option_name, std::string_view text);
assert_handling parse_policy(std::string_view option_name, std::string_view text);

}  // namespace qon::options

extern "C" {
extern int32_t qon_nbr_threads;
void qon_main_options(const char* progname, int32_t argc, char** argv);
}

#endif
