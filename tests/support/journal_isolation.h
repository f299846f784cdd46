#pragma once

// Included by every suite that makes the test program: before main() runs, its journal, the
// spool and the settings (user and system-wide) are pointed into a temporary folder, so no
// test reads or writes the real ones of the user running it. Removed at exit.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace orvant::testing {

struct JournalIsolation {
    std::string root;

    JournalIsolation() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvant-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        for (const char *sub : {"/data", "/config", "/xdg"})
            std::filesystem::create_directories(root + sub);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root + "/xdg").c_str(), 1);
        ::unsetenv("ORVANT_JOURNAL");
    }
    ~JournalIsolation() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The default journal file (the spool) and the user's and the system's settings files.
    std::string journalFile() const { return root + "/data/orvant2000/orvant/journal.sqlite"; }
    std::string userSettings() const { return root + "/config/orvant2000/orvant.ini"; }
    std::string systemSettings() const { return root + "/xdg/orvant2000/orvant.ini"; }
};

inline JournalIsolation journalIsolation;

} // namespace orvant::testing
