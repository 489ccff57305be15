// qon.writes: the one write of every byte the run writes itself (its text, the plug-ins' text it
// writes out for them, the dumps, the PSL report, the traces, the design's files), with one rule:
// a write interrupted by a signal (with or without SA_RESTART) or cut short is taken up again, a
// descriptor left non-blocking is waited for with poll(2), a reader gone (EPIPE) asks the run to
// stop at the end of the time step, as SIGINT does but with no stop line (the failure itself is
// reported as any other, at the end), and anything else is a failure. Only write(2), poll(2) and
// stores to lock-free atomics: a signal handler or another thread may call it.
#ifndef QON_WRITES_HH
#define QON_WRITES_HH

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <csignal>
#include <cstdio>

namespace qon::writes {

// What a reader gone does: STOP the run, or nothing (standard error, which holds the lines that
// have nowhere else to go: losing them changes nothing of the run).
enum class if_gone : unsigned char { STOP, IGNORE };

// Writes s[0, n) to fd, one write per piece: a pipe's piece is what it has room for, ended at a
// line end where the text has one; another's is the whole text. A full pipe, or EAGAIN, is
// waited for in poll, with no bound on the run's thread; with wait_ms, or on another thread once
// a stop is asked, that long at most (200 ms then), so that a reader that no longer reads cannot
// hold a process that ends. False on a real failure or a wait given up, errno telling which.
bool put_all(int fd, const char* s, size_t n, int wait_ms = -1, if_gone g = if_gone::STOP);
// fd now names another file than it did (reopened, moved by dup2): its kind is looked up anew.
void forget_kind(int fd);
// What the run's writes do, for the stop's deadline, whose handler reads it: NONE under way,
// MOVING (a piece written since seen, the count of pieces the caller saw last, updated), or
// STALLED (waiting on a reader that takes nothing).
enum class progress : unsigned char { NONE, MOVING, STALLED };
progress writes_progress(uint32_t& seen);
// Every signal but a fault the thread itself raises: what the run holds off a step that an end
// at once must find done or not begun (a write's count, a file's creation).
const sigset_t& asynchronous_signals();
// A line that has nowhere to report its own failure (standard error's).
void put_raw(int fd, const char* s, size_t n);
// Where the next write to fd, the file st describes, lands: its end when fd appends, else its
// offset (-1 when that is unknown).
off_t write_position(int fd, const struct stat& st);
// Whether fd is a regular file whose text ends inside a line where the next write lands (a
// plug-in's own stdio buffer, written out full, inside a line): a line of the run's then starts
// with a line end of its own. Async-signal-safe.
bool ends_inside_line(int fd);
// Lines s[0, n) by put_raw in one write, after a line end where ends_inside_line, both under
// stdout's lock where stdout writes that file too (std_output::hold_for_line).
void put_own_line(int fd, const char* s, size_t n);
// The end of the complete lines of s[0, n): 0 when there is none.
size_t lines_end(const char* s, size_t n);

// A write stream over fd whose every write goes through put_all; closing it closes fd. stdio
// buffers for it as for a file (fileno is -1: the descriptor is the caller's to keep).
FILE* stream_over(int fd);
// A text output over a stream of stream_over, before its first write: it gets a buffer of the
// run's own, so that an end at once writes its complete lines (lines_at_once); over a pipe, a
// piece it writes ends at a line end (text ending inside a line waits for the next write, or
// the close). No-op on another stream.
void keep_lines(FILE* f);

// At an end at once, on the thread that ends: a put_all of this thread that it interrupted is
// finished up to the last line end of the text it was given, then, on the run's thread, each
// stream of keep_lines writes its held text up to its last line end, unless that text is what the
// interrupted write was writing. Each piece waits wait_ms at most. Async-signal-safe.
void lines_at_once(int wait_ms);

}  // namespace qon::writes

#endif
