/* A zlib stream for the FST library's time tables (see fst_io.h): one deflate block of the
 * fixed codes, greedy matches found by the distance of the last match first, then by a hash of
 * four bytes. A time table is a few varints repeated, so nearly all of it is matches of the
 * longest length at the distance of the last one, found by comparing eight bytes at a time:
 * about one instruction a byte where zlib's own matcher at its fastest level takes twenty. */
#include "fst_io.h"

#include <stdint.h>
#include <string.h>
#include <zlib.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

enum {
  min_match = 3,
  max_match = 258,
  window = 32768,
  hash_bits = 12,
};

static uint32_t load32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

static uint64_t load64(const unsigned char* p) {
  uint64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

/* The length of the common prefix of a and b, at most max; b lies before a, the two may
 * overlap. Little-endian: the first differing byte is the lowest set byte of the difference. */
static uint32_t match_length(const unsigned char* a, const unsigned char* b, uint32_t max) {
  uint32_t n = 0;
  while (n + 8 <= max) {
    const uint64_t x = load64(a + n) ^ load64(b + n);
    if (x != 0)
      return n + (uint32_t)(__builtin_ctzll(x) >> 3);
    n += 8;
  }
  while (n < max && a[n] == b[n])
    ++n;
  return n;
}

/* zlib's Adler-32 of the source, sixteen bytes a step where SSE2 is there: zlib's own takes
 * about four instructions a byte, more than the packing of a time table. */
enum {
  adler_base = 65521,
  adler_nmax = 5552, /* the most bytes before the sums must be reduced, a multiple of 16 */
};

uint32_t zelk_fst_adler32(const unsigned char* p, size_t n) {
  uint32_t s1 = 1, s2 = 0;
  while (n > 0) {
    size_t k = n < adler_nmax ? n : adler_nmax;
    n -= k;
#ifdef __SSE2__
    const size_t blocks = k / 16;
    if (blocks > 0) {
      /* s2 gains 16 times s1 at each block's start and the block's bytes weighted 16 to 1. */
      const __m128i zero = _mm_setzero_si128();
      const __m128i w_lo = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
      const __m128i w_hi = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
      __m128i v1 = zero;  /* the bytes' sum so far, in two 64-bit halves */
      __m128i vp = zero;  /* the sum of v1 at each block's start */
      __m128i v2 = zero;  /* the weighted sums, in four 32-bit lanes */
      for (size_t b = 0; b < blocks; ++b, p += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i*)p);
        vp = _mm_add_epi32(vp, v1);
        v1 = _mm_add_epi32(v1, _mm_sad_epu8(v, zero));
        v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), w_lo));
        v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), w_hi));
      }
      uint32_t l1[4], lp[4], l2[4];
      _mm_storeu_si128((__m128i*)l1, v1);
      _mm_storeu_si128((__m128i*)lp, vp);
      _mm_storeu_si128((__m128i*)l2, v2);
      const uint64_t sum1 = (uint64_t)l1[0] + l1[2];
      const uint64_t sump = (uint64_t)lp[0] + lp[2];
      const uint64_t sum2 = (uint64_t)l2[0] + l2[1] + l2[2] + l2[3];
      s2 = (uint32_t)((s2 + 16 * (blocks * s1 + sump) + sum2) % adler_base);
      s1 = (uint32_t)((s1 + sum1) % adler_base);
      k -= blocks * 16;
    }
#endif
    for (; k > 0; --k) {
      s1 += *p++;
      s2 += s1;
    }
    s1 %= adler_base;
    s2 %= adler_base;
  }
  return s2 << 16 | s1;
}

static uint32_t reversed(uint32_t code, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i)
    r |= ((code >> i) & 1) << (bits - 1 - i);
  return r;
}

/* The bits go out least significant first; Huffman codes are stored reversed for that. */
struct bit_out {
  unsigned char* out;
  unsigned char* end;  /* the end of the room, less the eight bytes a step may write */
  uint64_t bits;
  int count;           /* below 32 between calls */
};

static void put_bits(struct bit_out* o, uint32_t value, int n) {
  o->bits |= (uint64_t)value << o->count;
  o->count += n;
  if (o->count >= 32) {
    const uint32_t w = (uint32_t)o->bits;
    memcpy(o->out, &w, sizeof w);
    o->out += 4;
    o->bits >>= 32;
    o->count -= 32;
  }
}

/* The fixed literal/length code of symbol s, reversed, and its length. */
static void literal_code(uint32_t s, uint32_t* code, int* bits) {
  if (s < 144)
    *code = reversed(0x30 + s, 8), *bits = 8;
  else if (s < 256)
    *code = reversed(0x190 + s - 144, 9), *bits = 9;
  else if (s < 280)
    *code = reversed(s - 256, 7), *bits = 7;
  else
    *code = reversed(0xc0 + s - 280, 8), *bits = 8;
}

/* Tables made at the first call: the literal/length codes with their lengths, and the
 * length codes with their extra bits, by length; the library packs from one thread. */
static uint16_t lit_code[288];
static unsigned char lit_bits[288];
static uint32_t len_word[max_match + 1];  /* code, extra bits and their count, one put */
static unsigned char len_bits[max_match + 1];
static unsigned char dist_code[30];       /* the five bits of each distance code, reversed */
static int tables_made = 0;

static void make_tables(void) {
  for (uint32_t s = 0; s < 288; ++s) {
    uint32_t c;
    int b;
    literal_code(s, &c, &b);
    lit_code[s] = (uint16_t)c;
    lit_bits[s] = (unsigned char)b;
  }
  for (uint32_t len = min_match; len <= max_match; ++len) {
    const uint32_t l = len - min_match;
    uint32_t sym, extra = 0;
    int nb = 0;
    if (len == max_match) {
      sym = 285;
    } else if (l < 8) {
      sym = 257 + l;
    } else {
      const int top = 31 - __builtin_clz(l); /* 3 to 7 */
      nb = top - 2;
      sym = 257 + 4 * (uint32_t)(top - 1) + ((l >> nb) & 3);
      extra = l & ((1u << nb) - 1);
    }
    len_word[len] = lit_code[sym] | extra << lit_bits[sym];
    len_bits[len] = (unsigned char)(lit_bits[sym] + nb);
  }
  for (uint32_t c = 0; c < 30; ++c)
    dist_code[c] = (unsigned char)reversed(c, 5);
  tables_made = 1;
}

static void put_literal(struct bit_out* o, unsigned char c) { put_bits(o, lit_code[c], lit_bits[c]); }

static void put_match(struct bit_out* o, uint32_t len, uint32_t dist) {
  put_bits(o, len_word[len], len_bits[len]);
  const uint32_t d = dist - 1;
  uint32_t code, extra = 0;
  int nb = 0;
  if (d < 4) {
    code = d;
  } else {
    const int top = 31 - __builtin_clz(d); /* 2 to 14 */
    nb = top - 1;
    code = 2 * (uint32_t)top + ((d >> nb) & 1);
    extra = d & ((1u << nb) - 1);
  }
  put_bits(o, dist_code[code] | extra << 5, 5 + nb);
}

int zelk_fst_deflate_repeats(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
                             unsigned long source_len) {
  /* The header, then room for a step's eight bytes, and at the end for the last bits and the
   * check sum. */
  if (*dest_len < 2 + 12 || source_len > UINT32_MAX - max_match)
    return Z_BUF_ERROR;
  if (!tables_made)
    make_tables();
  uint32_t head[1u << hash_bits]; /* by hash of four bytes: the last position seen, plus 1 */
  memset(head, 0, sizeof head);
  dest[0] = 0x78; /* deflate, a 32 KiB window */
  dest[1] = 0x01; /* no dictionary, the fastest level; the pair is a multiple of 31 */
  struct bit_out o = {dest + 2, dest + *dest_len - 8, 0, 0};
  put_bits(&o, 1 | 1 << 1, 3); /* the last block, of the fixed codes */
  const uint32_t n = (uint32_t)source_len;
  uint32_t i = 0, last_dist = 0;
  while (i + 4 <= n) {
    if (o.out >= o.end)
      return Z_BUF_ERROR;
    const uint32_t here = load32(source + i);
    uint32_t dist = 0;
    if (last_dist != 0 && last_dist <= i && load32(source + i - last_dist) == here) {
      dist = last_dist;
    } else {
      const uint32_t h = (here * 2654435761u) >> (32 - hash_bits);
      const uint32_t c = head[h];
      head[h] = i + 1;
      if (c != 0 && i - (c - 1) <= window && load32(source + c - 1) == here)
        dist = i - (c - 1);
    }
    if (dist != 0) {
      const uint32_t max = n - i < max_match ? n - i : max_match;
      const uint32_t len = 4 + match_length(source + i + 4, source + i + 4 - dist, max - 4);
      put_match(&o, len, dist);
      last_dist = dist;
      i += len;
    } else {
      put_literal(&o, source[i]);
      ++i;
    }
  }
  for (; i < n; ++i) {
    if (o.out >= o.end)
      return Z_BUF_ERROR;
    put_literal(&o, source[i]);
  }
  /* The end of the block may write four bytes, its last bits four more, then the sum. */
  if (o.out + 12 > o.end + 8)
    return Z_BUF_ERROR;
  put_bits(&o, 0, 7); /* the end of the block */
  while (o.count > 0) {
    *o.out++ = (unsigned char)o.bits;
    o.bits >>= 8;
    o.count -= 8;
  }
  const uint32_t sum = zelk_fst_adler32(source, n);
  o.out[0] = (unsigned char)(sum >> 24);
  o.out[1] = (unsigned char)(sum >> 16);
  o.out[2] = (unsigned char)(sum >> 8);
  o.out[3] = (unsigned char)sum;
  *dest_len = (unsigned long)(o.out + 4 - dest);
  return Z_OK;
}
