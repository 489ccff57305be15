// qon.astdio: the run time's own formatting of text, integers, addresses and times.
#ifndef QON_ASTDIO_HH
#define QON_ASTDIO_HH

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "qon-std_output.hh"
#include "zelk.h"

namespace qon::astdio {

inline constexpr char hex_map[] = "0123456789ABCDEF";

void put(FILE* stream, std::string_view s);
void put(FILE* stream, char c);
void put(FILE* stream, const char* s);
void put(FILE* stream, const void* addr);  // 16 upper-case hexadecimal digits
void new_line(FILE* stream);
void put_line(FILE* stream, std::string_view s);
void put_i32(FILE* stream, int32_t v);
void put_u32(FILE* stream, uint32_t v);
void put_i64(FILE* stream, int64_t v);
void put_u64(FILE* stream, uint64_t v);
void put_f64(FILE* stream, double v);

// Standard output forms.
inline void put(std::string_view s) { put(std_output::stream(), s); }
inline void put(char c) { put(std_output::stream(), c); }
inline void put(const char* s) { put(std_output::stream(), s); }
inline void new_line() { new_line(std_output::stream()); }
inline void put_line(std::string_view s) { put_line(std_output::stream(), s); }

// Formats into the end of a caller buffer; returns the index of the first character.
int to_chars_i64(char (&buf)[20], int64_t v);
int to_chars_u64(char (&buf)[20], uint64_t v);

}  // namespace qon::astdio

namespace qon::astdio::vhdl {

void put_str_len(FILE* stream, uint32_t len, const char* str);
void put_dir(FILE* stream, uint8_t dir);
void put_time(FILE* stream, zelk_time t);

}  // namespace qon::astdio::vhdl

#endif
