#pragma once

// Writes a small record with Pellix, reads it back and compares; prints what it did. False on a mismatch.
bool PellixRoundTrip();
