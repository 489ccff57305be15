// qon_init sets up package state that must be created once per program; every test file of the
// unit binary goes through this guard.
#ifndef QON_ONCE_HH
#define QON_ONCE_HH

#include "qon-main.hh"

inline void qon_init_once() {
  static bool done = false;
  if (!done)
    qon_init();
  done = true;
}

#endif
