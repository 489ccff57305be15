// qon.vital_annotate: annotation of VITAL timing generics from SDF files (--sdf=, --sdf-dump=).
// It is also the annotator the SDF parser calls; in dump mode its operations list the file.
#ifndef QON_VITAL_ANNOTATE_HH
#define QON_VITAL_ANNOTATE_HH

#include <string>
#include <string_view>
#include <vector>

#include "qon-avhpi.hh"
#include "qon-hooks.hh"
#include "qon-sdf.hh"

namespace qon::vital_annotate {

extern bool flag_dump;       // the annotator lists instead of annotating (--sdf-dump=)
extern bool has_sdf_option;  // some --sdf= was given; the start hook reads them again from argv
// The files --sdf-dump= listed, in option order: no output of the run may overwrite them.
extern std::vector<std::string> dumped_files;
// The files --sdf= annotates from, read by the start hook, each with its option's text after
// "--sdf=": no output may overwrite one either.
struct annotated_file {
  std::string spec;  // [min=|typ=|max=]TOP=FILENAME
  std::string file;  // FILENAME
};
extern std::vector<annotated_file> annotated_files;

extern avhpi::vhpihandlet sdf_top;   // instance designated by TOP of the option being carried out
extern avhpi::vhpihandlet sdf_inst;  // instance designated by the current cell

// Base types of the VITAL delay types; VHPIUNDEFINED while not found.
extern avhpi::vhpihandlet vitaldelaytype01;       // VitalDelayType01
extern avhpi::vhpihandlet vitaldelaytype01z;      // VitalDelayType01Z
extern avhpi::vhpihandlet vitaldelaytype01zx;     // VitalDelayType01ZX
extern avhpi::vhpihandlet vitaldelayarraytype01;  // VitalDelayArrayType01
extern avhpi::vhpihandlet vitaldelaytype;         // VitalDelayType: TIME
extern avhpi::vhpihandlet vitaldelayarraytype;    // VitalDelayArrayType

extern const hooks::hooks_type sdf_hooks;

bool sdf_option(std::string_view option);
void sdf_help();
void sdf_start();

// Lists the SDF file named by --sdf-dump=.
void list_sdf_file(std::string_view filename);
// Lists every --sdf-dump= file, in option order (the init hook).
void list_dumped_files();

// Annotator operations called by the parser.
void sdf_header(sdf::sdf_context_type& ctx);
void sdf_celltype(sdf::sdf_context_type& ctx);
bool sdf_instance(sdf::sdf_context_type& ctx, std::string_view name);
bool sdf_instance_end(sdf::sdf_context_type& ctx);
bool sdf_generic(sdf::sdf_context_type& ctx, std::string_view name);
// Ends the listing's line when one is open: every diagnostic of the parser comes after it.
void end_dump_line();

void register_module();

// Package initialisation, once at start-up.
void init_package();

}  // namespace qon::vital_annotate

#endif
