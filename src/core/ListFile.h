#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix
{

// The bounds of white_list.txt, which every list the player keeps as a file is read with: at most this many lines
// and bytes of line text; the rest is ignored without being split.
inline constexpr std::size_t kListFileMaxLines = 100000;
inline constexpr std::size_t kListFileMaxTextBytes = 32u * 1024 * 1024;

// The lines of a list file: any line break form, the text ends at its first NUL byte, every line kept as it is
// (empty ones too), at most maxLines lines and maxTextBytes bytes of text. Reading stops at a limit or a NUL, so the
// size of the file does not matter. False when it is not a regular file that can be read to there (a FIFO is
// refused without waiting for a writer); `cut` tells whether text was left unread at a limit.
bool readListFileLines(const std::string &path, std::size_t maxLines, std::size_t maxTextBytes,
                       std::vector<std::string> &lines, bool &cut);

// True when nothing at all is at `path` (a list that was never written, which reads as an empty one); false for
// anything there, readable or not.
bool listFileMissing(const std::string &path);

} // namespace pelorix
