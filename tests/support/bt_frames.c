/* A library for the call-stack walk tests, built twice with frames of two sizes: the same code at
   the same offsets, so that the one loaded in the other's place has the same return address with
   another frame rule. */
#ifndef BT_FRAME
#error BT_FRAME: the size of the frame
#endif

void bt_frames_call(void (*fn)(void*), void* arg) {
  volatile char pad[BT_FRAME];
  pad[0] = 0;
  fn(arg); /* @call */
  pad[BT_FRAME - 1] = pad[0];
}
