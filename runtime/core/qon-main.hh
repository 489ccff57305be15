// qon.main: the start-up and run sequence of the executable.
#ifndef QON_MAIN_HH
#define QON_MAIN_HH

#include <cstdint>

#include "zelk.h"

namespace qon::main {

void run();
int32_t run_simul();
void run_finish(int32_t status);
void check_flag_string();
int32_t zelk_elaborate_wrapper();
extern bool stopped_in_elaboration;

}  // namespace qon::main

extern "C" {
int zelk_main(int argc, char** argv);
void qon_init(void);
bool qon_main_elab(void);
}

namespace qon::env {
zelk_time get_resolution_limit();
[[noreturn]] void control_simulation(bool is_stop, bool has_status, int32_t status);
}  // namespace qon::env

#endif
