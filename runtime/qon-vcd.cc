/*
 * Decodes the VCD command-line options into package-wide settings and holds the pointers through
 * which output is written and closed. register_module hands over the hook table; the option hook
 * then fills in the settings, and the end hook closes the output if one has been installed. The
 * init and start hooks do nothing.
 */
#include "qon-vcd.hh"

#include <cstring>

#include "qon-astdio.hh"
#include "qon-errors.hh"
#include "qon-vcdz.hh"

namespace qon::vcd {

void (*vcd_put)(std::string_view text) = nullptr;
void (*vcd_putc)(char c) = nullptr;
void (*vcd_close)() = nullptr;
FILE* stream = nullptr;

char* vcd_filename = nullptr;
bool flag_vcd_date = true;
bool flag_vcd_4states = false;
bool flag_vcd_strings = false;

const hooks::hooks_type vcd_hooks = {
    "vcd: save waveforms in vcf file format", vcd_option, vcd_help, vcd_init, vcd_start, vcd_end,
};

void init_package() {
  vcd_put = nullptr;
  vcd_putc = nullptr;
  vcd_close = nullptr;
  stream = nullptr;
  vcd_filename = nullptr;
  flag_vcd_date = true;
  flag_vcd_4states = false;
  flag_vcd_strings = false;
}

bool vcd_option(std::string_view option) {
  constexpr std::string_view file_prefix = "--vcd=";
  // The strict size test means a bare "--vcd=" matches nothing here and yields false, so no empty
  // file name is stored.
  if (option.size() > file_prefix.size() && option.starts_with(file_prefix)) {
    // One VCD output per run, plain or gzip'ed: both options name the same writer's file.
    if (vcd_filename != nullptr || vcdz::vcdz_filename != nullptr)
      errors::error("--vcd: file already set");
    std::string_view name = option.substr(file_prefix.size());
    // The name is copied because a string_view need not end in NUL, while vcd_filename is a C
    // string.
    vcd_filename = strndup(name.data(), name.size());
    return true;
  }
  if (option == "--vcd-nodate") {
    flag_vcd_date = false;
    return true;
  }
  if (option == "--vcd-4states") {
    flag_vcd_4states = true;
    return true;
  }
  if (option == "--vcd-enums") {
    flag_vcd_strings = true;
    return true;
  }
  return false;
}

void vcd_help() {
  astdio::put_line(" --vcd=FILENAME     dump signal values into a VCD file");
  astdio::put_line(" --vcd-nodate       do not write date in VCD file");
  astdio::put_line(" --vcd-4states      reduce std_logic to verilog 0/1/x/z");
  astdio::put_line(" --vcd-enums        dump enumerated types");
}

// Header and declarations are written only into an open output.
void vcd_init() {}
void vcd_start() {}

void vcd_end() {
  // The pointer stays null until an output is installed, so a run without one must skip the call.
  if (vcd_close != nullptr)
    vcd_close();
}

void register_module() { hooks::register_hooks(&vcd_hooks); }

}  // namespace qon::vcd
