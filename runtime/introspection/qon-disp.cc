/*
 * Prints simulation state as text: the current time and delta, the propagation table, and single
 * scalar values with their modes. disp_signals_order walks the table and builds each line from the
 * kind's word and the signal indexes that kind refers to, using the small put helpers. The value
 * printers work from a mode given by the caller, since a scalar value does not carry its own.
 */
#include "qon-disp.hh"

#include "qon-astdio.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"

namespace qon::disp {

using namespace signals;

void put_sig_index(int32_t index) { astdio::put_i32(std_output::stream(), index); }

// A range of one signal prints as a single number: 3 and 3 give "3", 3 and 5 give "3-5".
void put_sig_range(int32_t first, int32_t last) {
  put_sig_index(first);
  if (last != first) {
    astdio::put('-');
    put_sig_index(last);
  }
}

void disp_now() {
  astdio::put("Now is ");
  astdio::vhdl::put_time(std_output::stream(), __zelk_now);
  astdio::put(" +");
  astdio::put_u32(std_output::stream(), vhdl_types::current_delta);
  astdio::new_line();
}

void disp_propagation_kind(uint8_t kind) {
  // Indexed by kind, so the order must follow the numbering of the PROP, DRV, EFF and IMP
  // constants. The assertion below catches a missing or extra word, not two swapped ones.
  static constexpr const char* words[] = {
      "Drv error ",      "Drv (1 drv) ",    "Eff (1 drv) ",  "Drv (1 prt) ", "Eff (1 prt) ", "Drv 1 resolved ",
      "Eff 1 resolved ", "Drv multiple ",   "Eff multiple ", "Eff Actual ",  "Forward ",     "Forward_Build ",
      "Guard ",          "Stable ",         "Quiet ",        "Transaction ", "Delayed ",
      "Above",  // the only word without a trailing blank: its signal index follows at once
      "In conv ",        "Out conv ",       "end ",
  };
  static_assert(sizeof(words) / sizeof(words[0]) == PROP_END + 1);
  if (kind <= PROP_END)
    astdio::put(words[kind]);
}

void disp_signals_order() {
  // Entries are numbered from 1 and last() is itself an entry, hence the inclusive bound.
  for (int32_t n = 1; n <= propagation.last(); n++) {
    const propagation_type& e = propagation[n];
    astdio::put_i32(std_output::stream(), n);
    astdio::put(": ");
    disp_propagation_kind(e.kind);
    // The kind decides which member of the entry is read: sig, forward, resolv or conv. A new kind
    // needs its case here, or its line shows the word alone.
    switch (e.kind) {
      case DRV_ONE_DRIVER:
      case EFF_ONE_DRIVER:
      case DRV_ONE_PORT:
      case EFF_ONE_PORT:
      case DRV_ONE_RESOLVED:
      case EFF_ONE_RESOLVED:
      case EFF_ACTUAL:
      case IMP_GUARD:
      case IMP_STABLE:
      case IMP_QUIET:
      case IMP_TRANSACTION:
      case IMP_DELAYED:
      case IMP_ABOVE:
        put_sig_index(signal_ptr_to_index(e.sig));
        break;
      case IMP_FORWARD:
        // This number is the signal's net, not a signal index as in the other cases.
        astdio::put_i32(std_output::stream(), e.sig->net);
        break;
      case IMP_FORWARD_BUILD:
        put_sig_index(signal_ptr_to_index(e.forward->src));
        astdio::put(" -> ");
        put_sig_index(signal_ptr_to_index(e.forward->targ));
        break;
      case DRV_MULTIPLE:
      case EFF_MULTIPLE:
        put_sig_range(e.resolv->sig_range.first, e.resolv->sig_range.last);
        break;
      case IN_CONVERSION:
      case OUT_CONVERSION:
        put_sig_range(e.conv->src_first, e.conv->src_last);
        astdio::put(" -> ");
        put_sig_range(e.conv->dest_first, e.conv->dest_last);
        break;
      default:
        break;
    }
    astdio::new_line();
  }
}

void disp_mode(uint8_t mode) {
  // Padded to three characters so that columns line up; a mode past MODE_F64 prints nothing.
  static constexpr const char* words[] = {" b1", " e8", "e32", "i32", "i64", "f64"};
  if (mode <= MODE_F64)
    astdio::put(words[mode]);
}

void disp_value(zelk_scalar_value val, uint8_t mode) {
  // The mode must be the one val was stored with, as it selects the member read. Enumerations
  // print as positions, not literals.
  switch (mode) {
    case MODE_B1:
      astdio::put(val.b1 != 0 ? 'T' : 'F');
      break;
    case MODE_E8:
      astdio::put_u32(std_output::stream(), val.e8);
      break;
    case MODE_E32:
      astdio::put_u32(std_output::stream(), val.e32);
      break;
    case MODE_I32:
      astdio::put_i32(std_output::stream(), val.i32);
      break;
    case MODE_I64:
      astdio::put_i64(std_output::stream(), val.i64);
      break;
    case MODE_F64:
      astdio::put_f64(std_output::stream(), val.f64);
      break;
  }
}

}  // namespace qon::disp
