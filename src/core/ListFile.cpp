/*
 * Reads a player's list file as lines within fixed limits. It also tells a file that is absent
 * apart from one that is present but unreadable.
 */
#include "core/ListFile.h"

#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <sys/stat.h>

namespace pelorix
{

bool readListFileLines(const std::string &path, std::size_t maxLines, std::size_t maxTextBytes,
                       std::vector<std::string> &lines, bool &cut)
{
    const UniqueFd fd = openRegularFile(path);
    if (!fd)
        return false;
    BoundedLineSplitter splitter(maxLines, maxTextBytes);
    // The callback returns false to stop reading: either the splitter takes no more at a limit, or
    // a NUL cut the piece short.
    const bool read = readPieces(fd.get(), [&splitter](std::string_view piece) {
        const std::string_view text = untilNul(piece);
        return splitter.feed(text) && text.size() == piece.size();
    });
    if (!read)
        return false;
    lines = splitter.finish();
    cut = splitter.cut();
    return true;
}

bool listFileMissing(const std::string &path)
{
    struct stat info {
    };
    // lstat is used, so a dangling symbolic link counts as present. Only ENOENT means missing; any
    // other failure, such as no permission, counts as present.
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

} // namespace pelorix
