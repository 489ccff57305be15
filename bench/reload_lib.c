/* A library that bench_reload loads, calls through and unloads again and again. */
void reload_call(void (*fn)(void)) {
  fn();
  __asm__ volatile("" ::: "memory"); /* keeps this frame: no tail call */
}
