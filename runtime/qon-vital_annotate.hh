// qon.vital_annotate: annotation of VITAL timing generics from SDF files (--sdf=, --sdf-dump=).
#ifndef QON_VITAL_ANNOTATE_HH
#define QON_VITAL_ANNOTATE_HH

#include <string_view>

#include "qon-hooks.hh"

namespace qon::vital_annotate {

extern bool flag_dump;       // the annotator lists instead of annotating (--sdf-dump=)
extern bool has_sdf_option;  // some --sdf= was given; the start hook reads them again from argv

extern const hooks::hooks_type sdf_hooks;

bool sdf_option(std::string_view option);
void sdf_help();
void sdf_start();

// Lists the SDF file named by --sdf-dump=, during option decoding.
void list_sdf_file(std::string_view filename);

void register_module();

// Package initialisation, once at start-up.
void init_package();

}  // namespace qon::vital_annotate

#endif
