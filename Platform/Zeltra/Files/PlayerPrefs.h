#pragma once
// Persisted string preferences with an explicit flush.
//
// Values live in memory until Save(), which replaces the file crash-safely (AtomicFile: temporary file, sync,
// rename): a crash or kill at any moment leaves the previously saved file or the new one, never a mix. The write
// runs on the executor with the values as Save() saw them; the main thread only checks the file and copies the
// values. Saves land in the order asked for (a save asked for while another waits replaces it); Flush() waits for
// them, and so do the next read of the file (after Reload() or SetFile()), Engine::Shutdown and the process's exit.
// The file is read lazily on first access. Its format is a JSON object (docs/DataFormats.md):
//   {"format": "zeltra-prefs", "version": 1, "values": {"<key>": "<string value>", ...}}
// A file that cannot be read is logged as a warning and treated as empty (it is replaced on the next Save()).
// Reading also removes temporary files that a crashed save left beside the file.
//
// Files the player wants kept are kept: a file without write permission (0444) is never replaced (Save() fails
// with an error saying so); a file of a newer format version is used read-only, with a warning when it is read,
// and never overwritten with this version (its newer data would be lost). A preferences path that is a symbolic
// link is followed: the file it names (through any chain of links, created when it does not exist yet) is
// replaced and the link stays a link.

#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Async/Task.h"

namespace Zeltra {

class PlayerPrefs {
public:
    PlayerPrefs() = delete;

    // Defaults to "PlayerPrefs.json" in Application::persistentDataPath(). Changing the file drops unsaved values;
    // the new file is read on next access.
    static void SetFile(std::filesystem::path file);
    static const std::filesystem::path& File();

    static std::string GetString(std::string_view key, std::string_view defaultValue = "");
    static void SetString(std::string_view key, std::string_view value);
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();

    // Starts writing every value to the file. Returns false (after logging the error) when the file must not or
    // cannot be written (read-only, newer format, no directory for it); the previous file is then unchanged and the
    // values stay in memory. A write that fails later is logged, and Flush() reports it.
    static bool Save();
    // Blocks until every save asked for so far is written or has failed; returns false when the last one failed.
    static bool Flush();
    // Save() awaited without blocking a frame: completes (on the main thread, at a later frame) with whether the
    // values are in the file, false at once when Save() refuses.
    static Kelvane::Async::Task<bool> SaveAsync();
    // Drops unsaved values; the file is read again on next access.
    static void Reload();
};

}  // namespace Zeltra
