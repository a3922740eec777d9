#pragma once

#include <string>

namespace corvanta::testing {

// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string Path(const std::string& name) const;
  // Writes `content` to `name` (parents created) with permission bits `mode`; returns the
  // full path.
  std::string WriteFile(const std::string& name, const std::string& content, unsigned mode = 0644) const;
  // A "#!/bin/sh" script with `body`, executable; returns the full path.
  std::string WriteScript(const std::string& name, const std::string& body) const;

 private:
  std::string path_;
};

// The whole content of a file, or empty text when it cannot be read.
std::string ReadFileText(const std::string& path);

}  // namespace corvanta::testing
