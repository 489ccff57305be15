// qon.errors: the diagnostics stream, every message of the run time and the exit status.
#ifndef QON_ERRORS_HH
#define QON_ERRORS_HH

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "jumps.hh"
#include "zelk.h"

namespace qon::errors {

// Run status of a guarded call and of the simulation.
inline constexpr int32_t run_error = -1;
inline constexpr int32_t run_none = 1;
inline constexpr int32_t run_resumed = 2;
inline constexpr int32_t run_finished = 3;
inline constexpr int32_t run_limit = 4;
inline constexpr int32_t run_stop = 5;

extern int32_t exit_status;
extern bool expect_failure;
// Data of an output never reached it (a report "cannot write NAME" was made): the run failed,
// also when a failure was expected.
extern bool lost_data;

// A fatal error's report: from its first line to its end (__zelk_fatal) it is under way, then
// made. A signal that ends the process at once waits for the end of a report under way (held
// on the reporting thread, deferred on another), so that the report is whole, and says no line
// of its own after it: the failure is said.
enum class fatal_report : int32_t { NONE, UNDER_WAY, MADE };
fatal_report fatal_state();
void begin_fatal();
void end_fatal();

void set_error_stream(FILE* stream);
FILE* get_error_stream();

// Pieces of a diagnostic.
void diag_c(std::string_view s);
void diag_c(const char* s);
void diag_c(int32_t v);
void diag_c(char c);
void diag_c(const zelk_std_string* s);
void diag_c_std(const char* data, const zelk_string_bounds* bounds);
void diag_c_now();
void newline_err();

// Lines.
void error_s(std::string_view msg);
[[noreturn]] void error_e(std::string_view msg = {});
[[noreturn]] void error(std::string_view msg);
[[noreturn]] void error(std::string_view msg, const char* filename, int32_t line);
void error_nf(std::string_view msg);
void warning(std::string_view msg);
void warning_s(std::string_view msg);
void warning_e();
void info_s(std::string_view msg);
void info_e();
void report_s(std::string_view msg);
void report_e();
[[noreturn]] void internal_error(std::string_view msg);

[[noreturn]] void exit_simulation();
[[noreturn]] void zelk_exit(int32_t status);

}  // namespace qon::errors

namespace qon::errors_exec {

// Ends a line begun with error_s: "in process " line, call stack, then the fatal end.
[[noreturn]] void error_e_call_stack(const backtrace_addrs* bt);
[[noreturn]] void error_call_stack(std::string_view msg, uint32_t skip);

// Writes a call stack through the backtrace module, when it is registered.
void put_backtrace(const backtrace_addrs* bt);
extern void (*backtrace_printer)(const backtrace_addrs* bt);

}  // namespace qon::errors_exec

extern "C" {
[[noreturn]] void __zelk_fatal(void);
[[noreturn]] void qon_overflow_error(const backtrace_addrs* bt);
[[noreturn]] void qon_null_access_error(const backtrace_addrs* bt);
// A signal raised in foreign code (SIGABRT, SIGILL, SIGBUS), named by msg.
[[noreturn]] void qon_foreign_fault_error(const char* msg, const backtrace_addrs* bt);
}

#endif
