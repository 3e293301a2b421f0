#pragma once
// Folder listing by file attribute, as the Windows file list routine does it.
// The POSIX file system has no attribute bits; they are derived from the
// file's type, mode and name (see FileAttributesOf).
#include <string>

#include "platform/Classes.h"

enum : int {
    faReadOnly = 1,
    faHidden = 2,
    faSysFile = 4,
    faVolumeID = 8,
    faDirectory = 16,
    faArchive = 32,
    faAnyFile = 63,
};

// Attribute bits of a native path: directory 16; read-only 1 when the owner
// may not write (by the mode bits, so that it holds for root too); hidden 2
// for a name beginning with "."; archive 32 for a regular file; system 4 for
// sockets, devices and FIFOs. -1 when the path does not exist.
int FileAttributesOf(const std::string& nativePath);

// Lists the folder of SearchPath (its text before the last "\"; the mask
// after it is always "*.*", which fits every name) and appends to List the
// bare name, GBK, of every entry but "." and ".." whose attribute bits all
// lie in Allowed: (attributes AND Allowed) = (attributes AND 63). Names come
// in the file system's order. True when the listing ran to its end, false
// when the folder cannot be read (List then holds what was found so far).
bool BuildFileList(const std::string& searchPath, int allowed, TStrings& list);
