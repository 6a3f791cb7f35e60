#pragma once
// Small files that only this user may read (mode 0600), written whole or not at all: the bytes go
// into a new temporary file beside the target (O_CREAT|O_EXCL|O_NOFOLLOW, so nothing that lies in
// wait is ever written through), which is then renamed over the target. A reader sees the old
// bytes or the new ones, never a part. The Keychain stand-in, the cloud session file and the
// Trash's records use it.

#include <optional>
#include <string>
#include <string_view>

namespace tidora::PrivateFile {

// Whether the rename may replace what lies at the target.
enum class Replace { no, yes };
// Whether the file and its folder are synced to the disk before the call returns (a power failure
// then cannot lose them); without, a crash of the process still leaves them whole or absent.
enum class Sync { no, yes };

// Writes `bytes` as `name` in the open folder `folder` (a descriptor the caller keeps). Returns 0,
// or the errno of the failing step: EEXIST when the target exists and `replace` is no. On failure
// the target is as it was and no temporary file is left. A link at the target is replaced as an
// entry, never followed.
int write(int folder, const std::string& name, std::string_view bytes, Replace replace,
          Sync sync = Sync::yes);
// The same for a path; the folder on the way is opened as the path says (links followed).
int write(const std::string& path, std::string_view bytes, Replace replace);

// The whole file `name` in the open folder, or nothing with errno set (a link is not followed:
// ELOOP). At most 1 MiB is read; a larger file is EFBIG.
std::optional<std::string> read(int folder, const std::string& name);
std::optional<std::string> read(const std::string& path);

}  // namespace tidora::PrivateFile
