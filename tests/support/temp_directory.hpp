// Test helpers for the file tests: a fresh directory under the system's temporary directory,
// removed with everything in it at the end, whole-file reads and writes, the special files a
// save must not replace (made inside that directory only), and acting as other users.
#pragma once

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pizora::support {

class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pizora-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    path_ = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    // Give back write access the test may have taken away, or the removal would fail.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  // The names in the directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::filesystem::path path_;
};

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat of the entry itself; a zeroed record when there is none.
inline struct stat statusOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    std::memset(&info, 0, sizeof info);
  }
  return info;
}

inline unsigned permissionsOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return 0;
  }
  return static_cast<unsigned>(info.st_mode & 07777);
}

// While alive, the process acts as an unprivileged user, so permission bits hold even when the
// tests run as root (root passes every permission check). Not root: nothing changes.
class AsUnprivilegedUser {
 public:
  static constexpr uid_t kNobody = 65534;
  AsUnprivilegedUser() : wasRoot_(geteuid() == 0) {
    if (wasRoot_ && seteuid(kNobody) != 0) {
      std::abort();
    }
  }
  ~AsUnprivilegedUser() {
    if (wasRoot_ && seteuid(0) != 0) {
      std::abort();
    }
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;

  // Hands a path the test made to the user the test will act as.
  static void giveAway(const std::string& path) {
    if (geteuid() == 0 && lchown(path.c_str(), kNobody, static_cast<gid_t>(-1)) != 0) {
      std::abort();
    }
  }

 private:
  bool wasRoot_;
};

// Special files, made only at `path` inside a test's own directory. A device node is a copy of a
// harmless one (1,3 discards what is written, 1,5 reads as endless NUL bytes); mknod may be
// refused (no privilege, or a container that forbids it): false then, and the test skips.
inline bool makeFifo(const std::string& path) {
  return mkfifo(path.c_str(), 0666) == 0;
}

inline bool makeCharacterDevice(const std::string& path, unsigned major, unsigned minor) {
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

// A socket file: bound, then closed, which leaves the entry in the directory.
inline bool makeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) {
    return false;
  }
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// The pid of a process that has ended and been reaped, so none by that pid runs (until the
// system hands the number out again, which takes it a long while).
inline pid_t endedProcess() {
  const pid_t child = fork();
  if (child < 0) {
    std::abort();
  }
  if (child == 0) {
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    std::abort();
  }
  return child;
}

// While alive, the process acts as `user` with the primary group `group` and the supplementary
// `groups` (what login gives a member of them). Only root can change users; the tests that need
// this skip when not run as root.
class AsUser {
 public:
  AsUser(uid_t user, gid_t group, const std::vector<gid_t>& groups = {})
      : wasRoot_(geteuid() == 0), group_(getegid()) {
    if (!wasRoot_) {
      return;
    }
    const int count = getgroups(0, nullptr);
    savedGroups_.resize(static_cast<std::size_t>(std::max(count, 0)));
    if (count < 0 || getgroups(count, savedGroups_.data()) != count ||
        setgroups(groups.size(), groups.data()) != 0 || setegid(group) != 0 || seteuid(user) != 0) {
      std::abort();
    }
  }
  ~AsUser() {
    if (wasRoot_ && (seteuid(0) != 0 || setegid(group_) != 0 ||
                     setgroups(savedGroups_.size(), savedGroups_.data()) != 0)) {
      std::abort();
    }
  }
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;

 private:
  bool wasRoot_;
  gid_t group_;
  std::vector<gid_t> savedGroups_;
};

}  // namespace pizora::support
