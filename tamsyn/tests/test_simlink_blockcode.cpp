// The camera simulator built into the command link tests. The test program's link line does not
// name the simulator's library yet, so its sources are compiled in here; once the library is
// linked, these files can go (the library's copies are then simply not pulled in).
#include "sim/blockcode.cpp"
