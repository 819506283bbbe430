// Compiled twice: by a target that links kelvane_net (it builds) and by one that links only zeltra, which must
// not see the transport's headers (the build fails).
#include "Platform/Net/HttpClient.h"

int KelvaneLayeringProbe() { return static_cast<int>(sizeof(Kelvane::Net::HttpClient)); }
