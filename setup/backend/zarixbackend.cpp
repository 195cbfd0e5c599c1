// The virtual printer's CUPS backend "zarix" (setup/backend/printhandover.h).
#include "setup/backend/printhandover.h"

int main(int argc, char** argv) {
    return zarixbackend::RunBackend(argc, argv);
}
