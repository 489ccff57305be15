// qon.wave_opt: wave option files that select the dumped signals.
#ifndef QON_WAVE_OPT_HH
#define QON_WAVE_OPT_HH

#include <string_view>

namespace qon::wave_opt::file {

void start(std::string_view filename, bool write);

}  // namespace qon::wave_opt::file

#endif
