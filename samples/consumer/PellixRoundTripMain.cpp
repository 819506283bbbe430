/*
 * Runs the round trip alone; a mismatch becomes exit code 1.
 */
#include "PellixRoundTrip.h"

int main() { return PellixRoundTrip() ? 0 : 1; }
