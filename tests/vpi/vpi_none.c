/* A VPI plug-in without start-up routines. */
int vpi_none_marker = 1;
