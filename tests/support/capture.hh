// Output capture for the unit tests: what a call writes on a stream of its own, on the
// diagnostics stream, or on file descriptor 1.
#ifndef TEST_CAPTURE_HH
#define TEST_CAPTURE_HH

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qon-errors.hh"

// Runs write(f) on a memory stream f and returns what it wrote.
template <typename F>
std::string written(F&& write) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* mem = open_memstream(&buf, &len);
  write(mem);
  fclose(mem);
  std::string s(buf, len);
  free(buf);
  return s;
}

// Returns what f writes on the diagnostics stream, which is restored afterwards.
template <typename F>
std::string diagnostics(F&& f) {
  return written([&](FILE* mem) {
    FILE* saved = qon::errors::get_error_stream();
    qon::errors::set_error_stream(mem);
    f();
    qon::errors::set_error_stream(saved);
  });
}

// Returns what f writes on file descriptor 1, through stdout or directly.
template <typename F>
std::string fd1_output(F&& f) {
  fflush(stdout);
  FILE* tmp = tmpfile();
  int saved = dup(1);
  dup2(fileno(tmp), 1);
  f();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  rewind(tmp);
  for (int c; (c = fgetc(tmp)) != EOF;)
    out += char(c);
  fclose(tmp);
  return out;
}

#endif
