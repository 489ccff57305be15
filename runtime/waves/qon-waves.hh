// qon.waves: the writer of the native zwf waveform format (--wave=).
#ifndef QON_WAVES_HH
#define QON_WAVES_HH

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "qon-avhpi.hh"
#include "qon-avls.hh"
#include "qon-hooks.hh"
#include "qon-rtis_addr.hh"
#include "qon-table.hh"
#include "zelk.h"

namespace qon::waves {

// One opened section of the file, as the directory lists it.
struct section_entry {
  uint32_t tag;      // the tag's four bytes as they lie in memory
  int64_t position;  // stream position of the tag's first byte
};

// A registered type: its RTI and the context its bounds are read in.
struct type_node {
  zelk_rti_access type;       // the type RTI (or a signal or port RTI for an object's own subtype)
  rtis_addr::rti_context ctx;  // normalised context
};

extern char* wave_filename;         // name given by the last --wave= (possibly empty), or null
extern int wave_fd;                 // the open file's descriptor; -1 means the module is inactive
// Where the writer's buffer goes: the run's one write to wave_fd (a unit test's own sink). False
// when the write failed.
extern bool (*wave_sink)(const char* s, size_t n);
extern int32_t nbr_scopes;          // sub-scopes and processes met during the walks
extern int32_t nbr_scope_signals;   // signal and port declarations selected while collecting
extern int32_t nbr_dumped_signals;  // signal numbers given so far (the highest number)
extern bool in_cyc;                 // the section "CYC" is open
extern zelk_time wave_time;         // time of the last dumped time step
extern table<section_entry, 1, 16> section_table;  // every opened section, in writing order

extern table<const char*, 1, 16> str_table;        // distinct strings; sorted once frozen
extern table<avls::tree_node, 1, 16> str_avl;      // AVL over str_table while collecting
extern int32_t strings_len;                        // bytes of the distinct strings
extern table<type_node, 1, 16> types_table;        // registered types; index = type identifier
extern table<avls::tree_node, 1, 16> types_avl;    // AVL over types_table
extern table<zelk_signal*, 1, 32> dump_table;      // signal number to kernel signal

extern const hooks::hooks_type wave_hooks;

// Section tags and end marks: three letters and a NUL, as a value whose bytes in memory are those.
constexpr uint32_t make_tag(const char (&s)[4]) {
  if constexpr (std::endian::native == std::endian::little)
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16;
  else
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8;
}

// Hooks.
bool wave_option(std::string_view option);
void wave_help();
void wave_init();
void wave_start();
void wave_end();
void wave_cycle();
void register_module();

// Package initialisation, once at start-up: empty tables, no file.
void init_package();

// Primitive writers, all into the writer's buffer, which wave_flush gives to wave_sink.
void wave_flush();
void wave_put(std::string_view s);
void wave_putc(char c);
void wave_put_byte(uint8_t b);
void wave_put_uleb128(uint32_t v);
void wave_put_sleb128(int32_t v);
void wave_put_lsleb128(int64_t v);
void wave_put_i32(int32_t v);
void wave_put_i64(int64_t v);
void wave_put_f64(double v);
void wave_put_prefix_length(uint32_t p);
void wave_section(uint32_t tag);
void wave_write_size_order();
void write_file_header();
void write_value(const void* addr, uint8_t mode);
void wave_write_directory();

// String table.
void create_string_id(const char* s);
int32_t str_compare(int32_t a, int32_t b);
void freeze_strings();
int32_t get_string(const char* s);
void write_string_id(const char* s);
void write_strings_compress();

// Type table.
struct found_type {
  rtis_addr::rti_context ctx;  // the normalised context
  int32_t node;                // node of types_avl holding the pair, 0 when absent
};
found_type find_type(zelk_rti_access t, rtis_addr::rti_context ctx);
void add_type(zelk_rti_access t, rtis_addr::rti_context ctx);
void create_type(zelk_rti_access t, rtis_addr::rti_context ctx);
void create_object_type(const avhpi::vhpihandlet& h);
void create_generate_type(const avhpi::vhpihandlet& h);
int32_t type_compare(int32_t a, int32_t b);
void write_type_id(int32_t node);
void write_type_id(zelk_rti_access t, rtis_addr::rti_context ctx);
void write_object_type(const avhpi::vhpihandlet& h);
uint8_t zelk_rtik_to_zwf_rtik(uint8_t kind);
void write_range(zelk_rti_access r, const void* range);
void write_composite_bounds(zelk_rti_access base, const void* p);
void write_types();
void write_known_types();

// Hierarchy and values.
void write_signal_number(zelk_signal** slot);
void write_hierarchy();
void write_snapshot();
void wave_close_cyc();
void avhpi_error();

}  // namespace qon::waves

#endif
