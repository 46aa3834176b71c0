// The file system as the measurement file uses it: POSIX files in the working directory.
// Every call reports failure as an errno value (0 for success); mapping errno onto fault codes
// is the storage layer's business.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pizora {

// Owned by the program's entry and handed to the storage layer. Besides the real calls it holds
// a test seam: when failAtCall is N > 0, the Nth counted call fails with failErrno.
struct FileSystem {
  int failAtCall = 0;
  int failErrno = 0;
  int callCount = 0;
};

}  // namespace pizora
