// The simulator's output folder, held for one run. It belongs to the user, who chose it: the
// simulator writes only inside it (every file through the folder's own descriptor, never through
// a link), removes only what an earlier run of its own wrote there (the names its manifest lists),
// and never replaces a file it did not write. One run at a time holds it, by a lock on a file in
// the folder; a second run into the same folder writes nothing there.
#pragma once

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
  // Makes the folder (and its parents), takes its lock, removes what the manifest of an earlier
  // run lists, and checks that the page, summary and trace it will write are not the user's.
  // When any step fails, problem() says why in one line and nothing is ever written.
  explicit OutputFolder(std::string path);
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

  // Creates `name` afresh for writing as a stream (the trace), opened so that no link is
  // followed; the same refusal as write_file. Returns the descriptor, or -1 with `error` set.
  int create_stream(std::string_view name, std::string& error);

  // Files written this run, in the manifest's order.
  const std::vector<std::string>& written() const { return written_; }

 private:
  bool open(std::string& problem);
  void remove_earlier_files();
  bool claim(std::string_view name, std::string& error);
  bool write_whole(std::string_view name, std::string_view bytes, std::string& error);

  std::string path_;
  std::string problem_;
  int directory_ = -1;
  int lock_ = -1;
  int manifest_ = -1;  // appended to as names are claimed
  std::vector<std::string> written_;
  std::unordered_set<std::string> claimed_;
};

}  // namespace epd::sim
