// The simulator's output folder, held for one run. It belongs to the user, who chose it: the
// simulator writes only inside it (every file through the folder's own descriptor, never through
// a link), removes only what an earlier run of its own wrote there (the names its manifest lists),
// and never replaces a file it did not write. One run at a time holds it, by a lock on a file in
// the folder; a second run into the same folder writes nothing there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace epd::sim {

// Names the simulator keeps in the folder besides its outputs.
inline constexpr const char kManifestName[] = ".epd_sim_files";
inline constexpr const char kLockName[] = ".epd_sim.lock";

// Whether `name` is one the simulator writes in its folder: index.html, summary.tsv, trace.log,
// a picture NNN-kind.png, its manifest or lock, or one of those with the temporary suffix.
bool is_output_name(std::string_view name);

class OutputFolder {
 public:
  // Makes the folder (and its parents), takes its lock, reads the manifest of the earlier runs,
  // and checks that the page, summary and trace it will write are not the user's. Of the files
  // the earlier runs wrote, those named in `keep` (the film strip goes on with them) stay this
  // run's; the others go once remove_leftovers() is called, after this run's first page and
  // summary have replaced the earlier ones. Every file of the folder is opened without blocking,
  // and one that is not a regular file is refused. When any step fails, problem() says why in one
  // line and nothing is ever written.
  explicit OutputFolder(std::string path, const std::vector<std::string>& keep = {});
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  bool is_writing() const { return directory_ >= 0; }
  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }
  std::string path_of(std::string_view name) const;

  // Writes `bytes` as `name` (a plain file name) whole: under the temporary name, opened so that
  // no link is followed, then renamed. Refuses a name that exists and is not the simulator's.
  // Returns false and sets `error` on failure.
  bool write_file(std::string_view name, std::string_view bytes, std::string& error);

  // Writes `bytes` into this run's file `name` from byte `offset` on, and cuts it there: the rows
  // before `offset` stay as they are, never rewritten (the summary grows by what is new). With
  // `offset` 0, or a file not yet this run's, writes it whole as write_file does.
  bool write_from(std::string_view name, uint64_t offset, std::string_view bytes,
                  std::string& error);

  // Creates `name` afresh for writing as a stream (the trace), opened so that no link is
  // followed; the same refusal as write_file. Returns the descriptor, or -1 with `error` set.
  int create_stream(std::string_view name, std::string& error);
  // The same, but a file of the earlier runs that this run keeps is opened to append to.
  int append_stream(std::string_view name, std::string& error);

  // The text of this run's file `name` (kept from the earlier runs, or written) from byte `from`
  // on, at most `limit` bytes; empty when it is not there or not a regular file.
  std::string read_text(const std::string& name, std::size_t limit, uint64_t from = 0) const;
  // Its size in bytes, 0 when it is not there.
  uint64_t size_of(const std::string& name) const;

  // Whether `name` is one of this run's files (written, or kept from the earlier runs).
  bool holds(const std::string& name) const { return claimed_.contains(name); }
  // Removes this run's file `name` (a picture the page no longer shows).
  void remove(const std::string& name);
  // Removes the files of the earlier runs this run did not keep or write again, and writes the
  // manifest anew with this run's files only.
  void remove_leftovers();
  // Writes the manifest anew with this run's files (after removals).
  void rewrite_manifest();

  // Files written this run, in the manifest's order.
  const std::vector<std::string>& written() const { return written_; }

 private:
  bool open(std::string& problem, const std::vector<std::string>& keep);
  void read_earlier_manifest();
  void remove_dead_temporaries();
  bool claim(std::string_view name, std::string& error);
  bool write_whole(std::string_view name, std::string_view bytes, std::string& error);

  std::string path_;
  std::string problem_;
  int directory_ = -1;
  int lock_ = -1;
  int manifest_ = -1;  // appended to as names are claimed
  std::vector<std::string> written_;
  std::unordered_set<std::string> claimed_;
  std::vector<std::string> earlier_;  // what the earlier runs' manifest names
  bool leftovers_removed_ = false;
};

// Opens `name` in the folder `directory` with `flags` (O_NOFOLLOW and O_NONBLOCK added) and
// refuses anything that is not a regular file: the descriptor, or -1 with `error` set.
int open_regular_file(int directory, const std::string& name, int flags, std::string& error,
                      mode_t mode = 0644);

}  // namespace epd::sim
