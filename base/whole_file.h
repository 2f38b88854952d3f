// Writing a file whole: the one way the project's programs put a file in place (pictures, generated
// sources). Needs POSIX and the standard library only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace epd {

// Writes `bytes` to `target`, so that `target` is at every moment either what it was or wholly
// `bytes`, and two writers of one target leave one of their files whole, never a mix.
//
// The bytes go into a new file beside `target`, in the same folder, under a name no other file
// has: "." + the target's name + "." + random letters + ".part", created exclusively (O_CREAT |
// O_EXCL | O_NOFOLLOW), so that nothing already there is written through or over: not a link
// planted under any name, not a user's own "FILE.part". The file is synced to the disk, renamed
// onto `target` (a link standing at `target` is replaced, not followed) and the folder synced. The
// new file has the modes a newly created file gets (0666 less the umask).
//
// Returns nothing when `target` holds `bytes`, else one line naming the file and what went wrong;
// the temporary file is then removed and `target` is as it was. A process killed before the
// rename leaves its temporary file behind, under the name above.
std::optional<std::string> write_file_whole(const std::filesystem::path& target,
                                            std::string_view bytes);

// Whether the bytes reach the disk before the name (fsync), or only the file system's cache.
enum class Sync : bool { no, yes };

// The same for the file `name` in the folder open as `directory`, named `shown` in the line on
// failure. With Sync::no the file is whole for every reader and after a killed writer, but a
// crash of the machine may lose it: for files rebuilt from another that is synced.
std::optional<std::string> write_file_whole_at(int directory, std::string_view name,
                                               std::string_view bytes, const std::string& shown,
                                               Sync sync = Sync::yes);

// Whether `name` is a temporary file the writer above makes for `target` (a plain name).
bool is_whole_file_temporary(std::string_view name, std::string_view target);

}  // namespace epd
