#pragma once
// A read-only HKEY_CLASSES_ROOT answered from the freedesktop data:
//   "<.ext>"                       default value: the extension's MIME type
//                                  (shared-mime-info globs2, else a small
//                                  built-in table of the web-page extensions)
//   "<type>\shell\open\command"    default value: the Exec line of the type's
//                                  default desktop entry (XDG mimeapps.list and
//                                  defaults.list, then the entry's Exec= line)
// Every other key is missing. Key names are compared without regard to
// ASCII case; keys and values are GBK text.
#include <cstdint>
#include <string>

using HKEY = intptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 1;

inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_MORE_DATA = 234;

// Opens SubKey below Parent for reading.
long RegOpenKeyRead(HKEY parent, const std::string& subKey, HKEY& key);
// Reads the key's default (unnamed) value. With data null only size is set:
// the value's length plus its terminating zero. Otherwise at most size bytes
// are copied (terminating zero included); ERROR_MORE_DATA when they do not
// fit, and size then tells what would.
long RegQueryDefaultValue(HKEY key, char* data, uint32_t& size);
long RegCloseKey(HKEY key);
