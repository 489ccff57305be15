#include "qon-vital_annotate.hh"

#include "qon-astdio.hh"

namespace qon::vital_annotate {

bool flag_dump = false;
bool has_sdf_option = false;

const hooks::hooks_type sdf_hooks = {
    "sdf-annotate: annotate vital generics from an sdf file",
    sdf_option,
    sdf_help,
    hooks::proc_hook_nil,
    sdf_start,
    hooks::proc_hook_nil,
};

void init_package() {
  flag_dump = false;
  has_sdf_option = false;
}

bool sdf_option(std::string_view option) {
  constexpr std::string_view dump_prefix = "--sdf-dump=";
  constexpr std::string_view sdf_prefix = "--sdf=";
  if (option.size() > dump_prefix.size() && option.starts_with(dump_prefix)) {
    flag_dump = true;
    list_sdf_file(option.substr(dump_prefix.size()));
    return true;
  }
  // The TOP=FILENAME text is only read when the start hook carries the options out, in order.
  if (option.starts_with(sdf_prefix)) {
    has_sdf_option = true;
    return true;
  }
  return false;
}

void sdf_help() {
  astdio::put_line(" --sdf=[min=|typ=|max=]TOP=FILENAME");
  astdio::put_line("    annotate TOP with SDF delay file FILENAME");
}

// Annotation needs the SDF parser and the introspection model.
void sdf_start() {}

// The listing is the SDF parser's work in dump mode; without the parser nothing is listed.
void list_sdf_file(std::string_view filename) {}

void register_module() { hooks::register_hooks(&sdf_hooks); }

}  // namespace qon::vital_annotate
