// Stored client settings: the last set_config document of each client id, one file per
// id, kept across restarts of webrin and replayed to the client at resync.
//
// File: <dir>/<name>.xml, dir "/mnt/cf/ui", name the first 8 characters of the client id
// with every character other than an ASCII letter, a digit, '-' or '_' replaced by '_'
// (so an id can never leave the directory). Contents: the document as libxml2 writes it
// formatted:
//
//   <?xml version="1.0"?>\n<set_config surface="4"/>\n
//
// A file is replaced whole: written to a temporary file in the same directory, flushed
// to the disk, then renamed over the old one, so a reader finds the old file or the new
// one and never a torn one.
#pragma once

#include <cstddef>
#include <string>

// The file name (without directory) for a client id.
std::string settings_file_name(const std::string& id);

// Replaces <dir>/<settings_file_name(id)> by text. Raises base::except on failure and
// leaves the old file in place.
void write_settings_file(const std::string& dir, const std::string& id, const std::string& text);

// Whether a file is stored for the client id.
bool settings_file_exists(const std::string& dir, const std::string& id);
// The number of stored settings files (names ending in ".xml") in dir.
size_t count_settings_files(const std::string& dir);

// The stored text for a client id; false when there is none, it cannot be read, or it
// is longer than limit.
bool read_settings_file(const std::string& dir, const std::string& id, size_t limit, std::string& text);
