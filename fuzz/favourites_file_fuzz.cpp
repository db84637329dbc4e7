// favourites.txt as the program folder holds it (written by hand, received from someone, cut off), read, then
// changed.

#include "FuzzSupport.h"

#include "core/Favourites.h"
#include "core/HostPort.h"
#include "core/ListFile.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <set>

using namespace pelorix;

namespace
{

constexpr char kAdded[] = "203.0.113.7:10481";

// True when any entry equals the address ignoring ASCII case, the same sense of "equal" that the
// duplicate check below uses through asciiLower.
bool holds(const std::vector<std::string> &list, std::string_view address)
{
    return std::any_of(list.begin(), list.end(),
                       [address](const std::string &entry) { return equalsIgnoringAsciiCase(entry, address); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The input's bytes become the file unchanged, so list() reads exactly what the fuzzer
    // produced.
    Favourites favourites(fuzz::scratchFolder());
    fuzz::require(writeFileAtomically(favourites.path(), fuzz::asText(data, size)), "the file written for the run");

    const std::vector<std::string> list = favourites.list();
    fuzz::require(list.size() <= kListFileMaxLines, "more favourites than the bounds allow");
    std::set<std::string> seen;
    for (const auto &address : list) {
        fuzz::require(isServerAddress(address), "a favourite that is no server address");
        // Duplicates are judged on ASCII-lowered text, so two entries differing only in letter
        // case break the property.
        fuzz::require(seen.insert(asciiLower(address)).second, "a favourite listed twice");
    }
    // The file's text split as any list file is gives the same favourites.
    fuzz::require(favouriteAddresses(
                      splitLines(untilNul(fuzz::asText(data, size)), kListFileMaxLines, kListFileMaxTextBytes)) == list,
                  "the file and its text give different favourites");

    // A change keeps every other favourite in its order.
    const bool had = holds(list, kAdded);
    const Favourites::Change added = favourites.add(kAdded);
    // Three outcomes are allowed: an address already present gives Unchanged; Changed must append
    // it after the untouched list; anything else passes only as Full on a list already holding
    // kListFileMaxLines entries.
    if (had) {
        fuzz::require(added == Favourites::Change::Unchanged, "an address there was added again");
    } else if (added == Favourites::Change::Changed) {
        std::vector<std::string> expected = list;
        expected.emplace_back(kAdded);
        fuzz::require(favourites.list() == expected, "adding changed the other favourites");
    } else {
        fuzz::require(added == Favourites::Change::Full && list.size() == kListFileMaxLines, "an add that failed");
    }
    // The expectation is the list as first read without the added address, so a removal must undo
    // an add and also drop an address the input already held, leaving the rest in order.
    if (favourites.remove(kAdded) == Favourites::Change::Changed) {
        std::vector<std::string> expected = list;
        std::erase_if(expected, [](const std::string &entry) { return equalsIgnoringAsciiCase(entry, kAdded); });
        fuzz::require(favourites.list() == expected, "removing changed the other favourites");
    }
    return 0;
}
