/* The library vpi_fault_later.so loads late: one function that writes through a null pointer. */
static int* volatile nowhere = 0;

__attribute__((noinline, no_sanitize("null"))) void later_fault(void) {
  *nowhere = 1; /* @later */
}
