#pragma once

#include <string>

namespace pelorix
{

// What the windows ask of the desktop: open a file or web address, sound the bell, end the program in order.
// The program passes QtDesktop; tests pass a scripted one.
class Desktop
{
  public:
    virtual ~Desktop() = default;

    // The shell's "open" (ShellOpen): file, parameters, working folder; whether it could be started.
    virtual bool shellOpen(const std::string &file, const std::string &parameters, const std::string &folder) = 0;
    // The desktop's bell.
    virtual void beep() = 0;
    // Ends the event loop in order (the program then leaves main).
    virtual void endInOrder() = 0;
};

} // namespace pelorix
