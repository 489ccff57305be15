// qon.std_output: the process's standard output. The run's own text (diagnostics, reports,
// displays, the design's OUTPUT, traces, statistics) goes through the run's stream, an unbuffered
// stdio stream whose bytes land at once in a buffer the run owns; that buffer reaches
// descriptor 1 in writes of whole lines only, so that another writer's text never lands inside
// one of the run's lines, through a loop that retries an interrupted or a partial write: only a
// real failure is one. stdout stays the C library's stream on descriptor 1, which plug-ins print
// to (vpi_printf, printf) as in any program; the run only gives it a buffer of its own at
// start-up, so that its pending text can be written by the same loop.
//
// Order: the run's buffer is written out before each call into foreign code when it holds text,
// and stdout's text goes first whenever it is written. While foreign code runs, and on any
// thread but the run's, the run's text goes to stdout instead, a whole line in one call under
// stdout's lock, in order with the plug-in's text.
//
// A write to standard output that finds its reader gone (EPIPE) stops the run at the end of
// the time step: its failure is reported at the end as any other.
#ifndef QON_STD_OUTPUT_HH
#define QON_STD_OUTPUT_HH

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace qon::std_output {

// When the run's buffer is written besides when it fills: BLOCK (a file or a pipe), LINE (each
// complete line at once: a terminal, or standard output given up to a dump, standard error's
// file then), NONE (the same, stdout unbuffered: --unbuffered; a line in one write still).
enum class mode : unsigned char { BLOCK, LINE, NONE };

extern std::atomic<size_t> fill;  // bytes of the run's text not yet written
extern FILE* run_stream;           // the run's stream, null before init

// At start-up, before any text: stdout gets the run's buffer of about 64 KiB (by lines on a
// terminal), and the run's stream is made. Calls on the run's stream before (unit tests) go to
// stdout.
void init();
inline FILE* stream() { return run_stream != nullptr ? run_stream : stdout; }
// Adds s[0, n) to the run's text, as the run's stream does, without the stdio calls around it:
// the run's own formatting writes here directly.
void put(const char* s, size_t n);
// The run's text on standard error (its diagnostics while a dump owns standard output, or once
// standard output failed): each complete line in one write, so that a plug-in thread's writes
// there never land inside it. Any thread; a failure there is ignored, having nowhere to go.
void put_err(const char* s, size_t n);
// Descriptor 1 now writes standard error's file (a dump took standard output): the run's text on
// standard error, on its own thread, writes out stdout's pending text first.
void join_err();
// Before a line of the run's on fd: when descriptor 1 writes that very file, a regular one,
// stdout's lock is taken (true: the caller gives it back by funlockfile), so that the C library's
// write of a plug-in's buffer, always made under that lock, lands wholly before or wholly after
// the line's check of where the file ends and the line itself. It is waited for as any writer of
// stdout waits; once an end at once took the run's text, whose thread may then stay parked
// holding stdout, or on another thread once a stop is asked, 200 ms at most, and not again after
// such a wait found it still held. Any thread, a handler too.
bool hold_for_line(int fd);
// The run's formatting: to the buffer when f is the run's stream, to whole lines on standard
// error, else through stdio.
inline void put(FILE* f, const char* s, size_t n) {
  if (f == run_stream && run_stream != nullptr)
    put(s, n);
  else if (f == stderr)
    put_err(s, n);
  else
    std::fwrite(s, 1, n, f);
}
// Back to the state before init (the unit tests); stdout keeps its buffer.
void reset();
void set_mode(mode m);
// stdout unbuffered and the run's text written line by line.
void set_unbuffered();

// Writes out stdout, then all the run's text; false once any write of either failed (the
// failure stays: the run's text that could not be written is given up).
bool flush();
// A write of the run's text failed.
bool failed();
// The same for the run's own writes alone, without stdout's lock (a handler may ask).
bool text_lost();

// Before a call into foreign code: what the run printed goes out first, so that what the
// client writes to descriptor 1 by a way of its own (an interpreter's logging) comes after it.
inline void before_foreign() {
  if (fill.load(std::memory_order_relaxed) != 0) [[unlikely]]
    flush();
}
// After it: a write the C library made by itself for the plug-in (its buffer full) that found
// standard output's reader gone stops the run as the run's own would.
void note_plugin_write_failed();
inline void after_foreign() {
  if (ferror_unlocked(stdout) != 0) [[unlikely]]
    note_plugin_write_failed();
}

// vpi_printf and its kin: the text goes to stdout, in order with the plug-in's printf, and what
// the C library would write out itself goes out by the run's one write instead, so that an
// interrupted or partial write is taken up again there too. Any thread.
int print_for_plugin(const char* format, va_list ap);

// Descriptor 1 was moved by the run itself (a dump took standard output): the copy the run
// writes to once a plug-in closes stdout is taken anew.
void keep_start_copy();

// For a signal handler or a thread that ends the process at once: the complete lines a plug-in
// left in stdout's buffer, then the run's, with write(2) alone (no stdio call, no lock waited
// for, no allocation). Nothing of the run's when its thread was interrupted inside the buffer.
// From another thread, the run's thread is kept from its buffer afterwards, and a reader that
// takes nothing holds the process 200 ms at most per piece.
void put_lines_at_once();

// A forked child: the parent's pending text is the parent's; the child's own text goes to
// stdout, line by line.
void forget_in_child();

}  // namespace qon::std_output

#endif
