/*
 * Defines a start call that returns at once, touching no file or state.
 */
#include "qon-wave_opt.hh"

namespace qon::wave_opt::file {

void start(std::string_view filename, bool write) {}

}  // namespace qon::wave_opt::file
