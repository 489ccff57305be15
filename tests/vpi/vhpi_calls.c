/* A VHPI plug-in: calls entry points and reports what vhpi_check_error hands back. */
#include <stddef.h>

#include "zelk-vhpi_user.h"

/* Makes a fixed series of VHPI calls at start-up and prints the error record between groups of
   them, so each row reflects the calls made since the row before. */
static void show_error(const char* when) {
  vhpiErrorInfoT e = {0, NULL, NULL, NULL, 0};
  int r = vhpi_check_error(&e);
  vhpi_printf("vhpi: %s %d sev=%d msg=%s str=%s file=%s line=%d\n", when, r, (int)e.severity, e.message,
              e.str != NULL ? e.str : "null", e.file != NULL ? e.file : "null", (int)e.line);
}

static void calls(void) {
  vhpiTimeT delay = {0, 5000000u};
  show_error("before");
  vhpi_put_value(NULL, NULL, (vhpiPutValueModeT)7);
  show_error("put_value");
  /* The "assert" row comes after all four calls from here, not just the two assertions. */
  vhpi_control((vhpiSimControlT)3, 0);
  vhpi_schedule_transaction(NULL, NULL, 2, &delay, vhpiTransport, NULL);
  vhpi_assert(vhpiError, NULL);
  vhpi_assert(vhpiNote, "at %d", 7);
  show_error("assert");
  vhpi_get_time(NULL, NULL);
  vhpi_is_printable('a');
  show_error("again");
}

void registration(void) {
  vhpi_printf("vhpi: registration\n");
  calls();
}

/* The null entry ends the list, so further routines go before it. */
void (*vhpi_startup_routines[])(void) = {calls, NULL};
