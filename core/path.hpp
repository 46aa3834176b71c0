// Paths as text, under the rules of POSIX ('/' alone) or of Windows ('\' and '/', drive letters
// as in "C:\x" and "C:x", UNC shares as in "\\server\share\x"): a path cut into its directory
// and its name, a name joined to a directory, the base name and the extension. Nothing here
// looks at a file system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pizora {

enum class PathRules { Posix, Windows };

// The rules of the system the program is built for.
#ifdef _WIN32
inline constexpr PathRules kNativePathRules = PathRules::Windows;
#else
inline constexpr PathRules kNativePathRules = PathRules::Posix;
#endif

bool isPathSeparator(char c, PathRules rules = kNativePathRules);

// The bytes at the front of `path` that name where it starts rather than a directory in it: "/"
// on POSIX; on Windows a drive ("C:" or "C:\"), a UNC share with the separator after it
// ("\\server\share\", "\\?\C:\" too) or a lone separator (the current drive's root). 0 for a
// path that starts in the working directory.
std::size_t pathRootLength(std::string_view path, PathRules rules = kNativePathRules);

// Whether the path starts from a root or a drive of its own ("/x"; "C:\x", "C:x", "\x",
// "\\server\share\x"), so that it is not to be read inside another directory.
bool hasPathRoot(std::string_view path, PathRules rules = kNativePathRules);

struct PathParts {
  std::string directory;  // empty for a bare name: the working directory
  std::string name;       // empty when the path ends in a separator
};

// The path cut at its last separator: "a/b/c" is "a/b" and "c". The root stays whole in the
// directory ("/x" is "/" and "x"; "C:\x" is "C:\" and "x"; "C:x" is "C:" and "x"); the
// directory keeps any separator doubled before the cut ("a//b" is "a/" and "b").
PathParts splitPath(std::string_view path, PathRules rules = kNativePathRules);

// `name` inside `directory`: the name alone in an empty directory, no second separator after
// one the directory ends in, and none after a bare drive ("C:" and "x" are "C:x"). Windows
// joins with the separator the directory last uses, '/' when it has none, as POSIX does.
std::string joinPath(std::string_view directory, std::string_view name,
                     PathRules rules = kNativePathRules);

// What follows the last separator (and the root): "c" of "a/b/c", "" of "a/".
std::string_view baseName(std::string_view path, PathRules rules = kNativePathRules);

// The base name's last '.' and what follows it, "" when it has no '.': ".s2p" of "in/x.s2p",
// ".gz" of "a.tar.gz". A name that starts with its only '.' is all extension (".json").
std::string_view pathExtension(std::string_view path, PathRules rules = kNativePathRules);

// The base name without its extension; a name that would be left empty stays whole (".s2p").
std::string_view pathStem(std::string_view path, PathRules rules = kNativePathRules);

}  // namespace pizora
