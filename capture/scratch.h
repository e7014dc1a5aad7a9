// Scratch files and folders: their short names beside a target, the lock a
// run holds on each while it lives (so one path has one writer, and a live
// run's scratch is never taken for a leftover), and the removal of what a
// run that was killed left behind.
#pragma once
#include <string>
#include <vector>

// The scratch name of the target named `name` in its folder:
// ".copper-walruses-" and 16 hexadecimal digits of the name's hash, then
// ".part". The same for every run on that target, and short whatever the
// name's length.
std::string ScratchName(const std::string& name);

// What a run holds: a scratch file or folder made for it alone, locked from
// its making until it is removed or released (and by the system once the
// process is gone, however it ended).
class Scratch {
 public:
  enum class Kind { kFile, kFolder };
  // Why Make failed.
  enum class Refusal {
    kNone,
    kTaken,   // a live run holds a scratch of that name: another run writes the target
    kFailed,  // the system's error (error_number)
  };

  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Releases the lock; what stands at the path stays.
  ~Scratch() { Release(); }

  // Makes the file or folder at path (a file opened for reading and
  // writing) and locks it. What stands there already and no live run holds
  // is a leftover: it is removed first, its path added to removed.
  bool Make(const std::string& path, Kind kind, std::vector<std::string>& removed, Refusal& refusal,
            int& error_number);
  // A folder of a name of its own in parent (prefix and six characters,
  // as mkdtemp makes them), locked; false with the error number.
  bool MakeUniqueFolder(const std::string& parent, const std::string& prefix, int& error_number);
  // Takes over another file or folder (the earlier dump, after it was
  // exchanged for the new one) locked as this run's; false when it cannot
  // be opened or locked.
  bool Adopt(const std::string& path);

  bool Held() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // The locked descriptor (the file's, opened for reading and writing).
  int Fd() const { return fd_; }
  // After a rename: the path it stands at now.
  void MovedTo(const std::string& path) { path_ = path; }
  // Removes it and what it holds, then releases the lock; false with the
  // error number when something could not be removed (it stays locked
  // until released).
  bool Remove(int& error_number);
  void Remove() {
    int ignored = 0;
    Remove(ignored);
  }
  // The lock ends; what stands at the path stays.
  void Release();

 private:
  int fd_ = -1;
  std::string path_;
};

// What stood at a scratch path.
enum class Leftover {
  kNone,     // nothing (or it changed meanwhile)
  kRemoved,  // a leftover, now gone
  kLive,     // a live run's, left alone
  kStuck,    // a leftover that could not be removed (error_number), or no scratch at all
};
Leftover RemoveLeftover(const std::string& path, int& error_number);

// In folder, the folders named prefix and six characters that are this
// user's and that no live run holds (the video's scratch folders under
// TMPDIR) are removed, their paths added to removed.
void RemoveLeftoverFolders(const std::string& folder, const std::string& prefix,
                           std::vector<std::string>& removed);
