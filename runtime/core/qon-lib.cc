/*
 * Prints the diagnostics for failed assertions, report statements and PSL checks, and decides
 * whether one ends the run. The C entry points differ in their label, default message and the
 * option, if any, that can silence them. They then share one routine, which writes a line with
 * source position, time, label and severity, and compares the severity with two thresholds set by
 * the options.
 */
#include "qon-lib.hh"

#include "qon-astdio.hh"
#include "qon-errors.hh"

namespace qon::lib {

bool is_assert_disabled(options::assert_handling policy) {
  // The time-0 policy silences failures only while the current time is 0, so it covers the delta
  // cycles at that time too.
  return policy == options::DISABLE_ASSERTS || (policy == options::DISABLE_ASSERTS_AT_TIME_0 && __zelk_now == 0);
}

void do_report(std::string_view kind, const zelk_std_string* msg, std::string_view default_msg, uint8_t severity,
               const zelk_source_location* loc) {
  static constexpr const char* severity_names[] = {"note", "warning", "error", "failure"};
  // A report that ends the run is its fatal report from its first line on.
  if (int32_t(severity) >= options::severity_level)
    errors::begin_fatal();
  FILE* s = errors::get_error_stream();
  astdio::put(s, loc->filename);
  astdio::put(s, ':');
  astdio::put_i32(s, loc->line);
  astdio::put(s, ':');
  astdio::put_i32(s, loc->col);
  astdio::put(s, ":@");
  astdio::vhdl::put_time(s, __zelk_now);
  astdio::put(s, ":(");
  astdio::put(s, kind);
  astdio::put(s, ' ');
  astdio::put(s, severity <= 3 ? severity_names[severity] : "???");
  astdio::put(s, "): ");
  if (msg != nullptr)
    errors::diag_c(msg);
  else
    astdio::put(s, default_msg);
  astdio::new_line(s);
  // The comparison is by rank: with a level of failure (3), an error (2) only prints its line. A
  // level of none parses to 4, which severities 0 to 3 never reach.
  if (int32_t(severity) >= options::severity_level) {
    backtrace_addrs bt;
    qon_save_backtrace(&bt, 2);
    errors::error_s(kind);
    errors::diag_c(" failed");
    errors_exec::error_e_call_stack(&bt);
  }
  if (int32_t(severity) >= options::backtrace_severity) {
    backtrace_addrs bt;
    qon_save_backtrace(&bt, 2);
    errors_exec::put_backtrace(&bt);
  }
}

}  // namespace qon::lib

using qon::lib::do_report;

extern "C" {

void __zelk_report(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc) {
  do_report("report", msg, "Assertion violation", severity, loc);
}

void __zelk_assert_failed(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc) {
  if (qon::lib::is_assert_disabled(qon::options::asserts_policy))
    return;
  do_report("assertion", msg, "Assertion violation", severity, loc);
}

void __zelk_ieee_assert_failed(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc) {
  if (qon::lib::is_assert_disabled(qon::options::ieee_asserts))
    return;
  do_report("assertion", msg, "Assertion violation", severity, loc);
}

void __zelk_psl_assert_failed(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc) {
  do_report("psl assertion", msg, "Assertion violation", severity, loc);
}

void __zelk_psl_assume_failed(const zelk_source_location* loc) {
  // Severity 2 is error, so a failed assumption stops the run only if --assert-level is lowered to
  // error or below.
  do_report("psl assumption", nullptr, "Assumption violation", 2, loc);
}

void __zelk_psl_cover(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc) {
  do_report("psl cover", msg, "sequence covered", severity, loc);
}

void __zelk_psl_cover_failed(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc) {
  if (!qon::options::flag_psl_report_uncovered)
    return;
  do_report("psl cover failure", msg, "sequence not covered", severity, loc);
}
}
