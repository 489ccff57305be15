// The process entry of a simulation executable.
extern "C" int zelk_main(int argc, char** argv);

int main(int argc, char** argv) { return zelk_main(argc, argv); }
