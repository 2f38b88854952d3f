// The output folder through its descriptor: openat, renameat and unlinkat relative to it, with
// O_NOFOLLOW and O_EXCL, so that a link planted in the folder is never followed. Calls POSIX and
// the C++ filesystem library (to make the folder).
#include "output_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "temporary_name.h"
#include "whole_file.h"

namespace epd::sim {
namespace {

// Keeps one run's files in a folder that may also hold a user's own. Opening takes the lock,
// clears dead temporaries, reads the earlier manifest, refuses fixed names it does not list, and
// starts a new manifest. From then on a file is claimed, which puts its name in the manifest,
// before it is first written. Three collections carry the state: earlier_ holds names from past
// runs, written_ the names of this run in order, and claimed_ the same names for quick lookup. The
// public calls do nothing, or report an error, when the folder could not be taken.
constexpr const char* kFixedOutputs[] = {"index.html", "summary.tsv", "trace.log",
                                         "trace-tail.log"};

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// NNN-kind.png: three or more digits, a dash, letters, digits and dashes.
bool is_picture_name(std::string_view name) {
  if (!ends_with(name, ".png")) return false;
  name.remove_suffix(4);
  std::size_t digits = 0;
  while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))
    ++digits;
  // At least one character must follow the dash: 001-full.png passes, while 12-full.png and
  // 001-.png do not.
  if (digits < 3 || digits + 1 >= name.size() || name[digits] != '-') return false;
  return std::all_of(
      name.begin() + static_cast<std::ptrdiff_t>(digits) + 1, name.end(),
      [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// Call this straight after the failing call, since another system call may change errno.
std::string errno_text() {
  return std::strerror(errno);
}

// Looks at the name itself, so a link counts as existing even when its target is gone.
bool exists_in(int directory, const std::string& name) {
  struct stat status;
  return ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

// A name with the temporary suffix is judged by what precedes it, so temporaries, the lock and the
// manifest all pass. Callers that delete files must rule those out themselves, as
// read_earlier_manifest does.
bool is_output_name(std::string_view name) {
  if (ends_with(name, kTemporarySuffix)) name.remove_suffix(std::strlen(kTemporarySuffix));
  if (name == kManifestName || name == kLockName || is_picture_name(name)) return true;
  return std::find(std::begin(kFixedOutputs), std::end(kFixedOutputs), name) !=
         std::end(kFixedOutputs);
}

// Returns a descriptor the caller must close, or -1 with error as "name: reason"; callers rely on
// that form to put the folder before it or cut the name off. O_NONBLOCK keeps a named pipe from
// stalling the open, and the type is checked on the opened descriptor, so the name cannot be
// swapped between check and use.
int open_regular_file(int directory, const std::string& name, int flags, std::string& error,
                      mode_t mode) {
  const int file =
      ::openat(directory, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (file < 0) {
    error = name + ": " + errno_text();
    return -1;
  }
  struct stat status;
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = name + ": not a regular file";
    ::close(file);
    return -1;
  }
  return file;
}

OutputFolder::OutputFolder(std::string path, const std::vector<std::string>& keep)
    : path_(std::move(path)) {
  // A failure is not thrown: problem_ keeps the reason, and the descriptors go back to -1 so that
  // the destructor does not close them again.
  if (!open(problem_, keep)) {
    if (directory_ >= 0) ::close(directory_);
    if (lock_ >= 0) ::close(lock_);
    if (manifest_ >= 0) ::close(manifest_);
    directory_ = lock_ = manifest_ = -1;
  }
}

OutputFolder::~OutputFolder() {
  if (manifest_ >= 0) ::close(manifest_);
  if (directory_ >= 0) ::close(directory_);
  if (lock_ >= 0) ::close(lock_);  // lets the next run in
}

std::string OutputFolder::path_of(std::string_view name) const {
  return (std::filesystem::path(path_) / name).string();
}

// The order matters. The lock comes before anything is cleaned up or read, so that another run's
// half-written files are not taken for dead ones, and the checks for foreign files come before the
// manifest is replaced.
bool OutputFolder::open(std::string& problem, const std::vector<std::string>& keep) {
  std::error_code error;
  std::filesystem::create_directories(path_, error);
  directory_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (error || directory_ < 0) {
    problem = "cannot make the output folder " + path_ + ": " +
              (error              ? error.message()
               : errno == ENOTDIR ? "not a folder"
                                  : errno_text());
    return false;
  }
  std::string refused;
  lock_ = open_regular_file(directory_, kLockName, O_RDWR | O_CREAT, refused);
  if (lock_ < 0) {
    problem = "cannot lock the output folder " + path_ + ": " + refused;
    return false;
  }
  // The lock belongs to the open file and goes when it is closed, even if the program is killed,
  // so a lock file left behind does not block the next run. LOCK_NB makes a second run fail at
  // once instead of waiting.
  if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    problem = errno == EWOULDBLOCK
                  ? "another run is writing to " + path_ + "; this run writes nothing there"
                  : "cannot lock the output folder " + path_ + ": " + errno_text();
    return false;
  }
  remove_dead_temporaries();
  if (exists_in(directory_, kManifestName)) {
    const int manifest = open_regular_file(directory_, kManifestName, O_RDONLY, refused);
    if (manifest < 0) {
      problem = "the output folder's manifest " + path_of(kManifestName) +
                " is not the simulator's (" + refused.substr(refused.find(": ") + 2) +
                "); this run writes nothing in " + path_;
      return false;
    }
    ::close(manifest);
  }
  read_earlier_manifest();
  const std::unordered_set<std::string> earlier(earlier_.begin(), earlier_.end());
  for (const char* name : kFixedOutputs) {
    if (exists_in(directory_, name) && !earlier.contains(name)) {
      problem = path_of(name) +
                " was not written by the simulator; it is left alone and this run writes "
                "nothing in " +
                path_ + " (remove the file or choose another EPD_SIM_OUT)";
      return false;
    }
  }
  // A file is carried over just when the old manifest lists it. Being claimed, it survives
  // remove_leftovers, and write_from and append_stream can go on from its contents.
  for (const std::string& name : keep) {
    if (earlier.contains(name) && !claimed_.contains(name)) {
      written_.push_back(name);
      claimed_.insert(name);
    }
  }
  // A fresh manifest of the files kept, then lines appended to it as files are claimed (a line
  // cut short by an ending program names no output, and the next run passes it by). The
  // earlier runs' names stay in it until their files are gone.
  std::string text =
      "# files the panel simulator wrote here; a run that starts afresh removes them\n";
  for (const std::string& name : earlier_)
    text += name + "\n";
  std::string manifest_error;
  if (!write_whole(kManifestName, text, manifest_error)) {
    problem = "cannot write in the output folder: " + manifest_error;
    return false;
  }
  // Opened after the manifest is replaced: a descriptor from before would append to the old file,
  // which no longer has a name.
  manifest_ = open_regular_file(directory_, kManifestName, O_WRONLY | O_APPEND, refused);
  if (manifest_ < 0) {
    problem = "cannot write in the output folder: " + path_of(refused);
    // refused begins with the file's name, so joining it to the folder gives the full path
    // followed by the reason.
    return false;
  }
  return true;
}

// Reads what the manifest of the earlier runs lists, and only names the simulator writes: a
// manifest edited by hand cannot make it delete a user's file.
void OutputFolder::read_earlier_manifest() {
  std::string refused;
  const int manifest = open_regular_file(directory_, kManifestName, O_RDONLY, refused);
  std::string text;
  if (manifest >= 0) {
    char buffer[4096];
    for (ssize_t got; (got = ::read(manifest, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    ::close(manifest);
  }
  std::unordered_set<std::string> seen;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(start, end - start);
    start = end + 1;
    // An accepted name holds no slash, so it stays directly in this folder: a line such as
    // ../notes.txt is passed over. Repeated names are dropped here, which lets the writers of the
    // manifest list a name twice.
    if (name.empty() || name[0] == '#' || !is_output_name(name) || name == kLockName ||
        name == kManifestName || ends_with(name, kTemporarySuffix) || seen.contains(name)) {
      continue;
    }
    seen.insert(name);
    earlier_.push_back(name);
    // A temporary left by a run that ended while writing: never a file anyone reads.
    ::unlinkat(directory_, (name + kTemporarySuffix).c_str(), 0);
  }
  ::unlinkat(directory_, (std::string(kManifestName) + kTemporarySuffix).c_str(), 0);
}

// A run killed while it wrote a file left its temporary (".NAME.<letters>.part"); with the
// folder's lock held no writer of ours is at work, so every such name of an output goes.
void OutputFolder::remove_dead_temporaries() {
  // closedir closes the descriptor it was given, so it gets a copy and directory_ stays open. The
  // copy shares its read position with the original, hence the rewind.
  const int folder = ::dup(directory_);
  if (folder < 0) return;
  DIR* entries = ::fdopendir(folder);
  if (entries == nullptr) {
    ::close(folder);
    return;
  }
  ::rewinddir(entries);
  constexpr std::size_t kLetters = 16;
  // The leading dot, the dot before the letters, the letters and the suffix. A temporary of
  // index.html is longer than this by 10, and the 10 characters after the first dot are the
  // target's name.
  const std::size_t around = 2 + kLetters + std::strlen(kTemporarySuffix);
  // Names are gathered first and removed after the listing is closed, so the folder does not
  // change while it is being read.
  std::vector<std::string> dead;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= around) continue;
    const std::string_view target = name.substr(1, name.size() - around);
    if (is_output_name(target) && epd::is_whole_file_temporary(name, target))
      dead.emplace_back(name);
  }
  ::closedir(entries);
  for (const std::string& name : dead) {
    struct stat status;
    if (::fstatat(directory_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      ::unlinkat(directory_, name.c_str(), 0);
    }
  }
}

// Replaces the file's contents from offset on and leaves what comes before untouched, so a growing
// file costs just its new part. Unlike write_file this works in place, and a program killed midway
// can leave the new part incomplete.
bool OutputFolder::write_from(std::string_view name, uint64_t offset, std::string_view bytes,
                              std::string& error) {
  if (!is_writing()) {
    error = path_of(name) + ": the folder is not the simulator's this run";
    return false;
  }
  const std::string file(name);
  // With no claimed file to go on from, the bytes become the whole file, whatever the offset.
  if (offset == 0 || !claimed_.contains(file)) return write_file(name, bytes, error);
  const int descriptor = open_regular_file(directory_, file, O_WRONLY, error);
  if (descriptor < 0) {
    error = path_of(error);
    return false;
  }
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t put = ::pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (!(put < 0 && errno == EINTR)) {
      // A return of 0 also ends the loop, which would otherwise spin without progress.
      written = false;
    }
  }
  // Cuts off older contents past the new end: 40 bytes at offset 100 leave a file of 140.
  if (written && ::ftruncate(descriptor, static_cast<off_t>(offset + bytes.size())) != 0)
    written = false;
  if (!written) error = path_of(name) + ": " + errno_text();
  if (::close(descriptor) != 0 && written) {
    error = path_of(name) + ": " + errno_text();
    written = false;
  }
  return written;
}

// Returns at most limit bytes starting at from. An empty result can mean an unclaimed name, a file
// that would not open, or nothing to read; a read error midway returns what came before it.
std::string OutputFolder::read_text(const std::string& name, std::size_t limit,
                                    uint64_t from) const {
  if (!is_writing() || !claimed_.contains(name)) return {};
  std::string refused;
  const int file = open_regular_file(directory_, name, O_RDONLY, refused);
  if (file < 0) return {};
  std::string text;
  char buffer[1 << 16];
  for (ssize_t got;
       text.size() < limit &&
       (got = ::pread(file, buffer, sizeof buffer, static_cast<off_t>(from + text.size()))) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(file);
  // Reads come in pieces of up to 65536 bytes and may pass the limit: for 100000, two full pieces
  // give 131072, cut back here.
  if (text.size() > limit) text.resize(limit);
  return text;
}

uint64_t OutputFolder::size_of(const std::string& name) const {
  struct stat status;
  if (!is_writing() || ::fstatat(directory_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return 0;
  return static_cast<uint64_t>(status.st_size);
}

void OutputFolder::remove_leftovers() {
  if (!is_writing() || leftovers_removed_) return;
  // Works once per run. Files are removed before the manifest is rewritten, so a run killed in
  // between still leaves their names listed for the next one.
  leftovers_removed_ = true;
  for (const std::string& name : earlier_) {
    ::unlinkat(directory_, (name + kTemporarySuffix).c_str(), 0);
    if (!claimed_.contains(name)) ::unlinkat(directory_, name.c_str(), 0);
  }
  earlier_.clear();
  rewrite_manifest();
}

// The manifest keeps the name until it is next rewritten. Claiming the name again adds a second
// line, which the reader drops.
void OutputFolder::remove(const std::string& name) {
  if (!is_writing() || !claimed_.contains(name)) return;
  ::unlinkat(directory_, name.c_str(), 0);
  claimed_.erase(name);
  written_.erase(std::remove(written_.begin(), written_.end(), name), written_.end());
}

void OutputFolder::rewrite_manifest() {
  if (!is_writing()) return;
  std::string text =
      "# files the panel simulator wrote here; a run that starts afresh removes them\n";
  for (const std::string& name : earlier_)
    text += name + "\n";
  for (const std::string& name : written_)
    text += name + "\n";
  std::string error;
  // On failure the descriptor in use stays as it is.
  if (!write_whole(kManifestName, text, error)) return;
  // The descriptor appended to the file now replaced: appends go to the new one from here on.
  std::string refused;
  const int manifest = open_regular_file(directory_, kManifestName, O_WRONLY | O_APPEND, refused);
  if (manifest >= 0) {
    ::close(manifest_);
    manifest_ = manifest;
  }
}

// Gives this run the right to write name. An existing file that no manifest listed is refused; a
// name from an earlier run is taken over without a new line, as the manifest still holds it.
bool OutputFolder::claim(std::string_view name, std::string& error) {
  if (claimed_.contains(std::string(name))) return true;
  const std::string file(name);
  const bool earlier = std::find(earlier_.begin(), earlier_.end(), file) != earlier_.end();
  if (!earlier && exists_in(directory_, file)) {
    error = path_of(name) + " is not the simulator's (it is left alone)";
    return false;
  }
  const std::string line = file + "\n";
  // The line goes in before the file is made. A run killed in between leaves a name without a
  // file, which does no harm, whereas the reverse would leave a file that later runs take for the
  // user's.
  if (!earlier &&
      ::write(manifest_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    error = path_of(kManifestName) + ": " + errno_text();
    return false;
  }
  written_.push_back(file);
  claimed_.insert(file);
  return true;
}

// Through the one whole-file writer, not synced: the page, summary, pictures and manifest are
// whole after a killed program, and the panel's state (synced) is what the next program goes on
// from.
bool OutputFolder::write_whole(std::string_view name, std::string_view bytes, std::string& error) {
  const std::optional<std::string> failed =
      epd::write_file_whole_at(directory_, name, bytes, path_of(name), epd::Sync::no);
  if (failed) error = *failed;
  return !failed;
}

bool OutputFolder::write_file(std::string_view name, std::string_view bytes, std::string& error) {
  if (!is_writing()) {
    error = path_of(name) + ": the folder is not the simulator's this run";
    return false;
  }
  return claim(name, error) && write_whole(name, bytes, error);
}

// The descriptor returned is the caller's to close. A name already claimed is not unlinked first,
// so if its file is still there O_EXCL makes the call fail; append_stream is the way to go on with
// it.
int OutputFolder::create_stream(std::string_view name, std::string& error) {
  if (!is_writing()) {
    error = path_of(name) + ": the folder is not the simulator's this run";
    return -1;
  }
  const std::string file(name);
  // A stream of an earlier run is replaced, never written through.
  if (!claimed_.contains(file) &&
      std::find(earlier_.begin(), earlier_.end(), file) != earlier_.end()) {
    ::unlinkat(directory_, file.c_str(), 0);
  }
  if (!claim(name, error)) return -1;
  const int descriptor = open_regular_file(directory_, file, O_WRONLY | O_CREAT | O_EXCL, error);
  if (descriptor < 0) error = path_of(error);
  return descriptor;
}

// Goes on with a file claimed in this run, including one carried over at opening, and starts any
// other afresh.
int OutputFolder::append_stream(std::string_view name, std::string& error) {
  if (!is_writing()) {
    error = path_of(name) + ": the folder is not the simulator's this run";
    return -1;
  }
  const std::string file(name);
  if (!claimed_.contains(file)) return create_stream(name, error);
  const int descriptor = open_regular_file(directory_, file, O_WRONLY | O_APPEND, error);
  if (descriptor < 0) error = path_of(error);
  return descriptor;
}

}  // namespace epd::sim
