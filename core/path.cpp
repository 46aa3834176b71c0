#include "core/path.hpp"

#include <algorithm>

namespace pizora {

namespace {

bool isDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "C:" alone: the working directory of drive C, to which a name joins without a separator.
bool isBareDrive(std::string_view path, PathRules rules) {
  return rules == PathRules::Windows && path.size() == 2 && isDriveLetter(path[0]) &&
         path[1] == ':';
}

// The position of the separator after `from`, or the path's length when there is none.
std::size_t nextSeparator(std::string_view path, std::size_t from, PathRules rules) {
  while (from < path.size() && !isPathSeparator(path[from], rules)) {
    ++from;
  }
  return from;
}

// The last separator after the root, npos when there is none.
std::size_t lastSeparator(std::string_view path, PathRules rules) {
  const std::size_t root = pathRootLength(path, rules);
  for (std::size_t i = path.size(); i > root; --i) {
    if (isPathSeparator(path[i - 1], rules)) {
      return i - 1;
    }
  }
  return std::string_view::npos;
}

std::size_t windowsRootLength(std::string_view path) {
  const PathRules rules = PathRules::Windows;
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
    return path.size() > 2 && isPathSeparator(path[2], rules) ? 3 : 2;
  }
  if (path.empty() || !isPathSeparator(path[0], rules)) {
    return 0;
  }
  if (path.size() < 2 || !isPathSeparator(path[1], rules)) {
    return 1;
  }
  // "\\server\share\": the server and the share are the root, and so is "\\?\C:\" (a name
  // without the length limit, the form Windows gives a link's target in).
  const std::size_t server = nextSeparator(path, 2, rules);
  if (server == path.size()) {
    return server;
  }
  const std::size_t share = nextSeparator(path, server + 1, rules);
  return share == path.size() ? share : share + 1;
}

}  // namespace

bool isPathSeparator(char c, PathRules rules) {
  return c == '/' || (rules == PathRules::Windows && c == '\\');
}

std::size_t pathRootLength(std::string_view path, PathRules rules) {
  if (rules == PathRules::Windows) {
    return windowsRootLength(path);
  }
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

bool hasPathRoot(std::string_view path, PathRules rules) {
  return pathRootLength(path, rules) > 0;
}

PathParts splitPath(std::string_view path, PathRules rules) {
  const std::size_t root = pathRootLength(path, rules);
  const std::size_t cut = lastSeparator(path, rules);
  if (cut == std::string_view::npos) {
    return PathParts{std::string(path.substr(0, root)), std::string(path.substr(root))};
  }
  return PathParts{std::string(path.substr(0, std::max(cut, root))),
                   std::string(path.substr(cut + 1))};
}

std::string joinPath(std::string_view directory, std::string_view name, PathRules rules) {
  std::string path(directory);
  if (!directory.empty() && !isPathSeparator(directory.back(), rules) &&
      !isBareDrive(directory, rules)) {
    char separator = '/';
    if (rules == PathRules::Windows) {
      const std::size_t last = directory.find_last_of("\\/");
      if (last != std::string_view::npos) {
        separator = directory[last];
      }
    }
    path += separator;
  }
  path += name;
  return path;
}

std::string_view baseName(std::string_view path, PathRules rules) {
  const std::size_t cut = lastSeparator(path, rules);
  return path.substr(cut == std::string_view::npos ? pathRootLength(path, rules) : cut + 1);
}

std::string_view pathExtension(std::string_view path, PathRules rules) {
  const std::string_view name = baseName(path, rules);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view pathStem(std::string_view path, PathRules rules) {
  const std::string_view name = baseName(path, rules);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace pizora
