// ZarixDriveDS: records the usage events given as arguments in the user's
// usage log.  It never fails its caller: whatever happens, it exits 0.
#include "tools/zarixdriveds/usagelog.h"

int main(int argc, char** argv) {
    if (argc > 1) AppendUsageEvents(argc - 1, argv + 1);
    return 0;
}
