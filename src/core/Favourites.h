#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelorix
{

// The player's favourite servers: favourites.txt in the program folder, one server address (host:port, the query
// port, as the table shows it) a line, CR LF after each. Read with the white list's bounds; a missing file means
// none; every change is written atomically, so a crash leaves the old list or the new one.
inline constexpr char kFavouritesFileName[] = "favourites.txt";
// The setting (a flag) of "Show only favourites": the refresh asks no master and its list is the favourites.
inline constexpr char kFavouritesOnlyKey[] = "favourites_only";
// What the window says over an empty table when the favourites alone were asked and there are none.
inline constexpr char kNoFavouritesText[] =
    "You have no favourite servers yet. Turn \"Show only favourites\" off, refresh, select a server and press "
    "Ctrl+D (or choose \"Add to favourites\" in its popup menu).";

// The favourites of a file's lines: each line without the blanks at its ends, kept when it is a server address,
// once (addresses compare without regard to letter case), in file order. Other lines are passed over.
std::vector<std::string> favouriteAddresses(const std::vector<std::string> &lines);

class Favourites
{
  public:
    enum class Change {
        Changed,
        Unchanged,  // added but already there, or removed but not there
        NotAddress, // not a server address: nothing was done
        Full,       // the list holds as many as the bounds allow
        NotWritten, // the file could not be read or written: it was left as it was
    };

    // programFolder ends with '/'.
    explicit Favourites(std::string programFolder);

    std::string path() const { return m_folder + kFavouritesFileName; }
    // Read anew at every call, as the file may be changed by another program (pelorix-cli, the window).
    std::vector<std::string> list() const;
    bool contains(std::string_view address) const;
    // Lines that are no server address are not written back.
    Change add(std::string_view address);
    Change remove(std::string_view address);

  private:
    // False when the file exists but cannot be read.
    bool read(std::vector<std::string> &addresses) const;
    Change write(const std::vector<std::string> &addresses) const;

    std::string m_folder;
};

} // namespace pelorix
