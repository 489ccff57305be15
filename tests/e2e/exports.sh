#!/usr/bin/env bash
# The executable's dynamic symbols: every routine of the IEEE 1364 header (38 VPI functions) and
# the 35 VHPI functions under the version node ANY,
# and nothing of the run time besides: not the function tables, and no function under the C
# library's version, which would take the place of the C library's own for every plug-in (the
# C library's standard streams are defined here by copy relocation).
set -u
exe="$(realpath "$1")/test_spi_link1"
want="vhpi_assert vhpi_vassert vhpi_check_error vhpi_compare_handles vhpi_control vhpi_create vhpi_disable_cb vhpi_enable_cb
vhpi_format_value vhpi_get vhpi_get_cb_info vhpi_get_data vhpi_get_foreignf_info vhpi_get_next_time
vhpi_get_phys vhpi_get_real vhpi_get_str vhpi_get_time vhpi_get_value vhpi_handle vhpi_handle_by_index
vhpi_handle_by_name vhpi_is_printable vhpi_iterator vhpi_printf vhpi_protected_call vhpi_put_data
vhpi_put_value vhpi_register_cb vhpi_register_foreignf vhpi_release_handle vhpi_remove_cb vhpi_scan
vhpi_schedule_transaction vhpi_vprintf vpi_chk_error vpi_control vpi_free_object vpi_get vpi_get_str
vpi_get_time vpi_get_value vpi_get_vlog_info vpi_handle vpi_handle_by_index vpi_handle_by_name
vpi_iterate vpi_mcd_close vpi_mcd_name vpi_mcd_open vpi_printf vpi_put_value vpi_register_cb
vpi_register_systf vpi_remove_cb vpi_scan vpi_vprintf vpi_compare_objects vpi_flush vpi_get_cb_info
vpi_get_data vpi_get_delays vpi_get_systf_info vpi_get_userdata vpi_handle_by_multi_index vpi_handle_multi
vpi_mcd_flush vpi_mcd_printf vpi_mcd_vprintf vpi_put_data vpi_put_delays vpi_put_userdata vpi_release_handle"
# libzelkvpi defines the same VPI routines, for a plug-in that binds to it.
libsyms=" $(nm -D --defined-only "$(realpath "$1")/libzelkvpi.so" | awk '{ print $NF }' | tr '\n' ' ') "
missing=$(for f in $want; do [[ $f != vpi_* || $libsyms == *" $f "* ]] || echo "$f"; done)
got=$(objdump -T "$exe" | awk '!/\*UND\*/ && / ANY / && $NF != "ANY" { print $NF }' | sort)
exp=$(echo $want | tr ' ' '\n' | sort)
# The checked build (make test-sanitize) also exports the sanitizers' own option symbols.
others=$(objdump -T "$exe" | awk '!/\*UND\*/ && !/GLIBC/ && $0 ~ /^[0-9a-f]+ / && !/ ANY / && $NF !~ /^__(asan|ubsan|lsan|sanitizer)_/ { print $NF }')
glibc=$(objdump -T "$exe" | awk '!/\*UND\*/ && / \(?GLIBC_[0-9.]+\)? / && $NF !~ /^(GLIBC_[0-9.]+|stdin|stdout|stderr)$/ { print $NF }')
if [ "$got" = "$exp" ] && [ -z "$others" ] && [ -z "$glibc" ] && [ -z "$missing" ]; then
  echo "1 passed, 0 failed"
else
  diff <(echo "$exp") <(echo "$got") | head
  echo "other exported symbols: $others; under the C library's version: $glibc; not in libzelkvpi: $missing" | head -3
  echo "0 passed, 1 failed"
  exit 1
fi
