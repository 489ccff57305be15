/*
 * Keeps the mode, path trees and file name that wave option handling shares, and puts file, line
 * and column in front of its fatal errors.
 */
#include "qon-wave_opt.hh"

#include "qon-errors.hh"

namespace qon::wave_opt {

state_type state = DISPLAY_ALL;
elem_type* trees[2] = {nullptr, nullptr};
std::string_view file_path;

void diag_c_context(int32_t line, int32_t column) {
  errors::diag_c(file_path);
  errors::diag_c(':');
  errors::diag_c(line);
  errors::diag_c(':');
  errors::diag_c(column);
  errors::diag_c(": ");
}

void diag_c_context(const elem_type* el) { diag_c_context(el->line, el->column); }

void error_context(std::string_view msg, int32_t line, int32_t column) {
  // Three steps in fixed order: open the error, add the position, end with msg and not return.
  errors::error_s({});
  diag_c_context(line, column);
  errors::error_e(msg);
}

void error_context(std::string_view msg, const elem_type* el) { error_context(msg, el->line, el->column); }

}  // namespace qon::wave_opt
