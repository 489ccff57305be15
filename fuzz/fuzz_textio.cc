// Every read procedure of std.textio and the text reads of ieee.std_logic_1164 on a line with
// any bounds (also one that ends at integer'high), and readline from a file. The first bytes
// pick the procedure, the line's bounds and the length of an array value; the rest is the text.
#include <memory>
#include <new>

#include "harness.hh"
#include "textio_fx.h"

using namespace fx;

extern "C" {
extern const zelk_rtin_type_scalar ieee__RTI;
const zelk_rtin_type_scalar ieee__RTI = {{ZELK_RTIK_LIBRARY, 0, 0, 0}, "ieee"};
void ieee__std_logic_1164__ELAB_BODY(void);
}

namespace {

// The procedure's parameters live here, outside the guarded frames: every parameter record
// begins with the line, so the line the procedure leaves, also after a fatal error, is freed
// from params.
constexpr uint8_t readline_proc = 29;
constexpr uint8_t read_mode = 0;  // file_open_kind read_mode

struct call {
  uint8_t proc;
  line l;                             // the line before the call
  vec* value;                         // array value of the array reads
  int32_t file;                       // text file of readline
  uint32_t length;                    // bytes of the line text
  alignas(8) unsigned char params[64];  // the parameter record of the procedure
  // A file_line puts the file index first.
  line& param_line() { return *reinterpret_cast<line*>(proc == readline_proc ? params + 8 : params); }
};


template <typename T>
void read_good(void (*fn)(read_good_p<T>*), call& c, T init) {
  static_assert(sizeof(read_good_p<T>) <= sizeof c.params);
  fn(new (c.params) read_good_p<T>{c.l, init, false});
}
template <typename T>
void read_rep(void (*fn)(read_p<T>*), call& c, T init) {
  static_assert(sizeof(read_p<T>) <= sizeof c.params);
  fn(new (c.params) read_p<T>{c.l, init});
}

// Files of the whole fuzzing run: the text file that readline reads.
int32_t text_file = -1;

void body(void* data) {
  call& c = *static_cast<call*>(data);
  const S* v = &*c.value;
  switch (c.proc % 30) {
    case 0: read_good<uint8_t>(std__textio__readO1, c, 0); break;
    case 1: read_rep<uint8_t>(std__textio__readO2, c, 0); break;
    case 2: read_good<const S*>(std__textio__readO3, c, v); break;
    case 3: read_rep<const S*>(std__textio__readO4, c, v); break;
    case 4: read_good<uint8_t>(std__textio__readO5, c, 0); break;
    case 5: read_rep<uint8_t>(std__textio__readO6, c, 0); break;
    case 6: read_good<uint8_t>(std__textio__readO7, c, 0); break;
    case 7: read_rep<uint8_t>(std__textio__readO8, c, 0); break;
    case 8: read_good<int32_t>(std__textio__readO9, c, 0); break;
    case 9: read_rep<int32_t>(std__textio__readO10, c, 0); break;
    case 10: read_good<double>(std__textio__readO11, c, 0); break;
    case 11: read_rep<double>(std__textio__readO12, c, 0); break;
    case 12: read_good<const S*>(std__textio__readO13, c, v); break;
    case 13: read_rep<const S*>(std__textio__readO14, c, v); break;
    case 14: read_good<int64_t>(std__textio__readO15, c, 0); break;
    case 15: read_rep<int64_t>(std__textio__readO16, c, 0); break;
    case 16: read_good<const S*>(std__textio__oreadO1, c, v); break;
    case 17: read_rep<const S*>(std__textio__oreadO2, c, v); break;
    case 18: read_good<const S*>(std__textio__hreadO1, c, v); break;
    case 19: read_rep<const S*>(std__textio__hreadO2, c, v); break;
    case 20: {
      std__textio__sread(new (c.params) sread_p{c.l, v, 0});
      break;
    }
    case 21: read_good<uint8_t>(ieee__std_logic_1164__readO1, c, 0); break;
    case 22: read_rep<uint8_t>(ieee__std_logic_1164__readO2, c, 0); break;
    case 23: read_good<const S*>(ieee__std_logic_1164__readO3, c, v); break;
    case 24: read_rep<const S*>(ieee__std_logic_1164__readO4, c, v); break;
    case 25: read_good<const S*>(ieee__std_logic_1164__oreadO1, c, v); break;
    case 26: read_rep<const S*>(ieee__std_logic_1164__oreadO2, c, v); break;
    case 27: read_good<const S*>(ieee__std_logic_1164__hreadO1, c, v); break;
    case 28: read_rep<const S*>(ieee__std_logic_1164__hreadO2, c, v); break;
    default: {
      // readline until the end of the file, at most a few lines more than it can hold.
      static_assert(offsetof(file_line, l) == 8);
      file_line* p = new (c.params) file_line{c.file, nullptr};
      for (uint32_t k = 0; k <= c.length + 1 && !__zelk_file_endfile(c.file); k++)
        std__textio__readline(p);
      break;
    }
  }
}

// The packages are elaborated once, in a design of one process that never runs.
design packages_design("fuzz_textio", "fuzz_textio.vhd");
void no_process(void*) {}
void elaborate_packages() {
  std__textio__ELAB_BODY();
  ieee__std_logic_1164__ELAB_BODY();
  text_file = __zelk_text_file_elaborate();
}

// A line holding the text, with bounds picked by sel among those of fuzz::text_bounds.
line make_fuzz_line(const char* text, uint32_t n, uint8_t sel, uint8_t dir) {
  auto* l = static_cast<line>(__zelk_allocate(uint32_t(sizeof(zelk_string_bounds)) + n));
  *l = fuzz::text_bounds(sel, n, dir, -3);
  std::memcpy(chars(l), text, n);
  return l;
}

}  // namespace

extern "C" {
const char __zelk_flag_string[] = "08iT-";
void __zelk_ELABORATE(void) { packages_design.elaborate(no_process, elaborate_packages); }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3)
    return 0;
  fuzz::init_elaborated();
  uint8_t proc = data[0] % 30;
  uint8_t dir = data[1] & 0x80 ? DIR_DOWNTO : DIR_TO;
  uint32_t vlen = data[2] % 64;
  data += 3;
  size -= 3;
  uint32_t n = uint32_t(size);
  vec value(vlen, data[-2] & 0x40 ? 0 : 1, data[-2] & 0x20 ? DIR_DOWNTO : DIR_TO);
  call c{proc, nullptr, std::addressof(value), text_file, n, {}};
  if (proc == readline_proc) {
    const char* name = fuzz::input_file(data, size);
    zelk_string_bounds nb{1, int32_t(strlen(name)), DIR_TO, uint32_t(strlen(name))};
    S ns{name, &nb};
    __zelk_text_file_open(text_file, read_mode, &ns);
  } else {
    c.l = make_fuzz_line(reinterpret_cast<const char*>(data), n, data[-2], dir);
  }
  if (proc != readline_proc)
    c.param_line() = c.l;
  fuzz::guarded(body, &c);
  if (c.param_line() != nullptr)
    __zelk_deallocate(c.param_line());
  if (proc == readline_proc)
    __zelk_text_file_close(text_file);
  return 0;
}
