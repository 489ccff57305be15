// One process that reads its standard input with std.textio.readline until the end and writes
// the length of every line to the standard output, for timing readline on long lines.
#include <cstdio>

#include "zelk.h"

extern "C" {
extern const zelk_rtin_block_filename std__standard__RTI;
extern int32_t std__textio__input;
void std__textio__ELAB_BODY(void);
void std__textio__readline(void* params);
}

namespace {

struct file_line_params {
  int32_t f;
  zelk_string_bounds* l;  // the line, inout
};

struct instance {
  zelk_entity_link_type link;
  int32_t state;  // frame of the process
};

extern const zelk_rtin_block_filename arch_rti;
const zelk_rtin_block_filename entity_rti = {
    {{ZELK_RTIK_ENTITY, 1, 0, 0}, "readline", ZELK_LOC_OFF(0), 0, nullptr, 0, nullptr}, "readline.vhd"};
const zelk_rtin_block p_rti = {{ZELK_RTIK_PROCESS, 2, 0, 0}, "p", ZELK_LOC_OFF(0), 0, &arch_rti.block.common, 0, nullptr};
const zelk_rti_access arch_children[] = {&p_rti.common};
const zelk_rtin_block_filename arch_rti = {
    {{ZELK_RTIK_ARCHITECTURE, 1, 0, 0}, "behav", ZELK_LOC_OFF(0), 0, &entity_rti.block.common, 1, arch_children},
    "readline.vhd"};
zelk_rti_access packages[2];

void p_body(void*) {
  file_line_params p{std__textio__input, nullptr};
  while (!__zelk_file_endfile(std__textio__input)) {
    std__textio__readline(&p);
    std::printf("length %u\n", p.l != nullptr ? p.l->length : 0);
  }
  __zelk_deallocate(p.l);
  __zelk_process_wait_exit();
}

}  // namespace

extern "C" {
const char __zelk_flag_string[] = "08iT-";

void __zelk_ELABORATE(void) {
  auto* top = static_cast<instance*>(__zelk_malloc0(sizeof(instance)));
  top->link.rti = &arch_rti.block.common;
  __zelk_rti_add_top(2, packages, &arch_rti.block.common, top);
  __zelk_rti_add_package(&std__standard__RTI.block.common);
  std__textio__ELAB_BODY();
  __zelk_process_register(top, p_body, &p_rti.common, &top->state);
}
}
