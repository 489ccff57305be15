// qon.lib: the report and assertion engine.
#ifndef QON_LIB_HH
#define QON_LIB_HH

#include <string_view>

#include "qon-options.hh"
#include "zelk.h"

namespace qon::lib {

bool is_assert_disabled(options::assert_handling policy);
void do_report(std::string_view kind, const zelk_std_string* msg, std::string_view default_msg, uint8_t severity,
               const zelk_source_location* loc);

}  // namespace qon::lib

#endif
