// A child process holding the exclusive lock of a file, as another save holds the measurement
// file it writes in place, or a save under way its temporary file; it lets go when the object
// goes.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pizora::support {

class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) {
      std::abort();
    }
    child_ = fork();
    if (child_ < 0) {
      std::abort();
    }
    if (child_ == 0) {
      close(ready[0]);
      close(release_[1]);
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 1 : 0;
      char ignored = 0;
      _exit(write(ready[1], &byte, 1) == 1 && read(release_[0], &ignored, 1) >= 0 ? 0 : 1);
    }
    close(ready[1]);
    close(release_[0]);
    char byte = 0;
    locked_ = read(ready[0], &byte, 1) == 1 && byte == 1;
    close(ready[0]);
  }
  ~LockHolder() {
    close(release_[1]);
    int status = 0;
    waitpid(child_, &status, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Whether the child took the lock.
  bool locked() const { return locked_; }

 private:
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool locked_ = false;
};

}  // namespace pizora::support
